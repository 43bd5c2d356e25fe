// Fixtures of the controller's tests: a package served in parts by the test
// HTTP server with the package reply that names them, the server's view of the
// event reports, test doubles for what the controller reaches through its
// platform, and a test that runs the controller modally on its own thread
// (the UI thread) while a driver thread acts on it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "controller/kestrow_dlg.h"
#include "controller/report_kind.h"
#include "platform/front_end.h"
#include "platform/ui_thread.h"
#include "platform/window_system.h"
#include "scriptbridge/script_ui_engine.h"
#include "support/scoped_variable.h"
#include "support/test_http_server.h"
#include "system/volume_info.h"
#include "testkit/archive_maker.h"
#include "testkit/fake_drive_source.h"
#include "testkit/sandbox.h"

namespace controllertest {

using namespace std::chrono_literals;

// ---- the package on the server ----

struct PartReference {
    std::string url;
    std::string md5;
};

// The package reply as the server sends it. `pid` or `fname` nullptr: the key
// is left out. Texts are written as JSON strings (escaped as needed).
std::string PackageReplyJson(const char* pid, const char* fname, const std::string& pname,
                             const std::vector<PartReference>& parts);

// Zips `entries` into an archive named `fname`, serves it in `parts` pieces at
// "/files/<fname>.part<n>" (or at "/files/<name>" for the names given) and
// returns the references to the pieces.
std::vector<PartReference> ServePackage(testsupport::TestHttpServer& server,
                                        const std::filesystem::path& workFolder,
                                        const std::string& fname,
                                        const std::vector<testsupport::ArchiveEntry>& entries,
                                        int parts, const std::vector<std::string>& names = {});

// A setup program for the packages: a shell script that writes its arguments,
// one a line, into `record`.
testsupport::ArchiveEntry RecordingSetupEntry(const std::filesystem::path& record);

// ---- the reports as the server received them ----

struct ReceivedReport {
    std::string path;
    ReportKind event = ReportKind::WindowClosed;  // -1 on the wire: none
    int param = 0;
    int param2 = 0;
    std::optional<std::string> msg;
    std::multimap<std::string, std::string> fields;
};

// Every post to a path that contains "/log", in arrival order.
std::vector<ReceivedReport> ReportsOf(const testsupport::TestHttpServer& server);
// A report kind as its number, in test messages.
inline void PrintTo(ReportKind kind, std::ostream* out) { *out << static_cast<int>(kind); }

std::vector<ReportKind> EventsOf(const std::vector<ReceivedReport>& reports);

// ---- test doubles ----

struct MessageBoxSeen {
    std::wstring text;
    std::wstring caption;
    MessageBoxIcon icon;
};

// Acknowledges message boxes at once and answers folder dialogs from a list
// the test gives; records what it was shown. Reads from other threads are
// guarded.
class RecordingFrontEnd : public FrontEnd {
  public:
    void userWindowChanged(Window* window, bool onScreen) override;
    void userWindowUpdated(const WindowChange& change) override;
    void beginMessageBox(const MessageBoxText& box, std::function<void()> acknowledged) override;
    void beginFolderDialog(const std::wstring& title, FolderAnswer answered) override;
    void endOverlay() override {}

    // Runs on the UI thread while each message box is open, before it is
    // acknowledged (it may run a nested loop of the UI thread).
    void whileMessageBoxOpen(std::function<void()> work);
    // The next folder dialogs get these answers in order (nothing: cancelled);
    // without any left, a dialog is cancelled.
    void answerFolders(std::vector<std::optional<std::filesystem::path>> answers);

    std::vector<MessageBoxSeen> messageBoxes() const;
    std::vector<std::wstring> folderTitles() const;
    // Whether a window is the user's window and on screen now.
    bool windowOnScreen() const;
    // The threads that updated the user's window.
    std::vector<std::thread::id> updatingThreads() const;

  private:
    mutable std::mutex lock;
    std::vector<MessageBoxSeen> boxes;
    std::function<void()> boxOpen;
    std::vector<std::wstring> titles;
    std::vector<std::optional<std::filesystem::path>> answers;
    bool onScreen = false;
    std::vector<std::thread::id> updaters;
};

struct ScriptCallSeen {
    std::string name;
    ScriptArgList args;
    std::thread::id thread;
};

class RecordingScripts : public ScriptFunctions {
  public:
    void CallScriptFunction(const std::string& name, const ScriptArgList& args) override;
    std::vector<ScriptCallSeen> calls() const;
    // The calls of one function, as "<name>(<arg>, ...)" with texts in quotes.
    std::vector<std::string> callsOf(const std::string& name) const;
    // Every call in order, written the same way.
    std::vector<std::string> written() const;

  private:
    mutable std::mutex lock;
    std::vector<ScriptCallSeen> seen;
};

std::string WrittenCall(const std::string& name, const ScriptArgList& args);

class FakeScriptEngine : public ScriptUiEngine {
  public:
    explicit FakeScriptEngine(bool starts) : starts(starts) {}
    bool Start() override {
        ++startCalls;
        return starts;
    }
    ScriptFunctions& Functions() override { return functions; }

    bool starts;
    std::atomic<int> startCalls{0};
    RecordingScripts functions;
};

class FakeVolumes : public VolumeInfo {
  public:
    int64_t FreeBytes(const std::wstring&) override { return free.load(); }
    std::string FileSystemType(const std::wstring&) override {
        std::lock_guard guard(lock);
        return type;
    }
    void setType(std::string name) {
        std::lock_guard guard(lock);
        type = std::move(name);
    }

    std::atomic<int64_t> free{int64_t{1} << 40};

  private:
    std::mutex lock;
    std::string type = "ext4";
};

class RecordingShutdown : public SystemShutdown {
  public:
    bool request() override {
        ++requests;
        return true;
    }
    std::atomic<int> requests{0};
};

class RecordingShellOpen : public ShellOpen {
  public:
    // Opens for real through the system's shell open, after recording.
    bool open(const std::wstring& target, const std::vector<std::wstring>& arguments) override;
    bool startOpened(int program, const std::wstring& target,
                     const std::vector<std::wstring>& arguments) override;
    std::vector<std::wstring> targets() const;

  private:
    mutable std::mutex lock;
    std::vector<std::wstring> opened;
    std::unique_ptr<ShellOpen> system = makeSystemShellOpen();
};

// ---- the test ----

class ControllerTest;

// The driver thread's hands on the running controller.
class Driver {
  public:
    Driver(ControllerTest& test, CKestrowDlg& dialog) : test(test), dialog(dialog) {}

    // Runs `work` on the UI thread and returns its result (a default value
    // when the window has gone).
    template <typename Work>
    auto onUi(Work work) -> decltype(work()) {
        using Result = decltype(work());
        if constexpr (std::is_void_v<Result>) {
            ui().send(work);
        } else {
            Result result{};
            ui().send([&] { result = work(); });
            return result;
        }
    }
    // Polls `condition` on the UI thread until it holds; false after `limit`.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 60s);
    // Waits until the server has `count` reports of `event`.
    bool waitForReports(ReportKind event, int count = 1, std::chrono::milliseconds limit = 60s);

    bool click(int id);
    std::wstring caption(int id);
    bool enabled(int id);
    // Asks the window to close, as the user would.
    void requestClose();

    ControllerTest& test;
    CKestrowDlg& dialog;

  private:
    UiThread& ui();
};

class ControllerTest : public ::testing::Test {
    friend class Driver;

  protected:
    ControllerTest();
    ~ControllerTest() override;

    // A new settings record as the fixture starts with: settings loaded, the
    // server's package request, language "test", the downloads folder.
    void freshSettings();
    // The catalogue of the program folder: every key's text is "[<key>]",
    // or "[<key> %1 %2]" for the texts that take numbers.
    void writeTestCatalogue();
    // Makes the server answer the package request with `reply`.
    void answerPackageRequest(const std::string& reply);
    // A reply for `count` parts that are not served (nothing is downloaded).
    std::string unservedReply(int count, const std::string& pname = "Demo");
    // Serves a zip of `entries` in `parts` pieces and answers with its reply.
    void offerPackage(const std::vector<testsupport::ArchiveEntry>& entries, int parts,
                      const std::string& fname = "pkg.zip");

    // Runs the controller modally on this thread (the UI thread) while
    // `script` runs on a driver thread, from the end of the start-up on;
    // returns how the modal run ended. The
    // script must end the run. The controller is gone when this returns, and
    // with it every report it had to send.
    std::optional<int> run(const std::function<void(Driver&)>& script);

    // The drive that the fake drive list offers, with this many free bytes.
    void setDriveFree(int64_t freeBytes);

    testsupport::Sandbox sandbox;
    std::filesystem::path home = sandbox / "home";
    testsupport::ScopedVariable homeVariable{"HOME", home.c_str()};
    testsupport::ScopedVariable configVariable{"XDG_CONFIG_HOME", (home / ".config").c_str()};
    testsupport::ScopedVariable stateVariable{"XDG_STATE_HOME", (home / ".local/state").c_str()};
    std::filesystem::path programFolder = sandbox / "program";
    std::filesystem::path downloads = sandbox / "downloads";
    std::filesystem::path driveRoot = sandbox / "drive";
    testsupport::TestHttpServer server;

    UiThread ui;
    RecordingFrontEnd frontEnd;
    WindowSystem windows{ui, frontEnd};
    std::unique_ptr<testsupport::FakeDriveSource> drives;
    FakeVolumes volumes;
    RecordingShellOpen shell;
    RecordingShutdown shutdown;
    FakeScriptEngine scriptEngine{true};
    // Whether the controller gets the script engine at all.
    bool withScriptEngine = true;
    // The engine it gets: the fake, unless a test gives the real one.
    ScriptUiEngine* engine = &scriptEngine;
    std::vector<std::wstring> arguments;
    std::mutex savedLock;
    std::vector<std::pair<std::wstring, std::wstring>> saved;
};

// The text the test catalogue gives `key`: "[<key>]".
std::wstring CatalogueText(const std::string& key);

std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

}  // namespace controllertest
