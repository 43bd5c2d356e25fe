// The launcher's process-wide state: the settings record that the settings
// file and the package reply fill and the whole launcher reads, the two texts
// sent with every event report, and the controller window. All of it belongs
// to the UI thread (the main thread); engine threads reach it only through
// work handed over to that thread.
#pragma once

#include <string>

#include "norvcore/norv_speed_limits.h"

struct LauncherSettings {
    // True once config.xml was loaded and had its root element.
    bool configLoaded = false;
    // URL of the package request; it contains "get_package".
    std::wstring entry;
    // This launcher's product identifier (form field "v" of the package request).
    std::wstring pid;
    // "pid" and "pname" of the server's package reply.
    std::wstring packagePid;
    std::wstring packageName;
    // Name of the language block of the text catalogue.
    std::wstring language;
    // Run mode; exactly "testing" selects debug mode.
    std::wstring mode;
    // `mode` equals "testing" ignoring case: no call into the scripts is made.
    bool testing = false;
    // The download folder at start-up.
    std::wstring saveloc;
    // The publisher's Ed25519 public key (base64) of <publickey>, without the
    // white space around it. Empty: replies need no signature.
    std::wstring publicKey;
    // The settings meant to give a key but give none that can be used: an
    // empty <publickey>, or an element whose name differs from "publickey"
    // only in case or separators (<publicKey>, <public_key>). Every reply is
    // refused then, instead of none needing a signature.
    bool publicKeyUnusable = false;
    // <rangecap> and <maxspeed>: how fast the download may fetch.
    NorvSpeedLimits speedLimits;
    // The first bandwidth element that cannot be used, as written in the
    // file (e.g. "<maxspeed>fast</maxspeed>"); empty when there is none.
    // The launcher then says so and ends without downloading.
    std::wstring speedSettingFault;
    // Shut the machine down once the archive has been extracted.
    bool shutdownWhenDone = false;
};

// The one settings record; nullptr before CreateLauncherSettings and after
// DestroyLauncherSettings.
extern LauncherSettings* theSettings;

// Creates the empty record (all texts empty, all flags false) and points
// theSettings at it, replacing a record that still exists.
void CreateLauncherSettings();
// Destroys the record and sets theSettings to nullptr; nothing when there is none.
void DestroyLauncherSettings();

// Form field "logid" of every event report; set when a download is started.
extern std::wstring reportLogId;
// Form field "pc" of every event report; the machine name, set at controller start-up.
extern std::wstring reportComputerName;

class CKestrowDlg;
// The one controller window while it exists, else nullptr; set by its
// constructor. Host object methods and event handlers reach it through this.
extern CKestrowDlg* theDialog;
