/*
 * Builds the harness shared by the controller tests. A catalogue is written in which every text is
 * its own key in brackets. Package replies point at a local HTTP server. Recorders stand in for
 * the front-end, the script engine and the shell, and a Driver runs steps on the UI thread. run()
 * builds the platform from the fixture's fakes and calls DoModal until the dialog ends. A second
 * thread waits for start-up to end, runs the test's script and then waits for the modal run to
 * finish. Reports are read back from the server's POSTs to paths containing "/log".
 */
#include "controller_fixture.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "norvcore/norv_event.h"
#include "platform/utf8_text.h"
#include "settings/launcher_settings.h"
#include "support/eventually.h"
#include "support/shell_command.h"
#include "support/ui/ui_test_support.h"

namespace controllertest {

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The engine's waits, shortened for every test of this program. Set before
// main, so that the engine reads it on first use.
const bool timeScaleSet = setenv("KESTROW_TEST_TIME_SCALE", "0.05", 1) == 0;

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Every key the controller looks up, the status keys and the engine's
// failure texts.
std::vector<std::string> catalogueKeys() {
    std::vector<std::string> keys = {"TITLE",
                                     "ERROR_NO_NET",
                                     "BUTTON_START",
                                     "BUTTON_STOP",
                                     "BUTTON_SETUP",
                                     "STATIC_PROJECT",
                                     "ERROR_RECEIVING_DOWNLOAD_INFO",
                                     "ERROR_PACKAGE_NOT_SIGNED",
                                     "ERROR_PACKAGE_SUPERSEDED",
                                     "ERROR_PUBLIC_KEY_SETTING",
                                     "ERROR_SPEED_SETTING",
                                     "INFO_PROGRESS",
                                     "INFO_SPEED",
                                     "ERROR_SETUP_EXE_NOT_EXIST",
                                     "SPACE_IN_NEED",
                                     "INFO_SELDIR",
                                     "STATIC_ERROR",
                                     "ERROR_SPACE_NOT_ENOGH",
                                     "ERROR_NOT_NTFS",
                                     "ERROR_COMBINE_FAIL",
                                     "ERROR_UNZIP_FAIL",
                                     "ERROR_PART_SIZE_MISMATCH",
                                     "STAGE_CHECKING",
                                     "STAGE_DOWNLOADING",
                                     "STAGE_VERIFYING",
                                     "STAGE_JOINING",
                                     "STAGE_EXTRACTING",
                                     "TIME_LEFT_SECONDS",
                                     "TIME_LEFT_MINUTES",
                                     "TIME_LEFT_HOURS",
                                     "TITLE_PROGRESS",
                                     "ERROR_FOLDER_NOT_WRITABLE",
                                     "ERROR_FOLDER_NOT_OWN",
                                     "ERROR_FOLDER_LOCK_NOT_OWN",
                                     "ERROR_SETUP_EXE_CHANGED"};
    // One STATUS_ key per mission status name, so every status a queue item can report has a text
    // in the catalogue.
    for (int status = 0; status < NORV_MISSION_STATUS_COUNT; ++status)
        keys.push_back("STATUS_" + Narrow(NorvMissionStatusName(status)));
    return keys;
}

// Each text is "[KEY]", and numbered keys get " %1 %2" inside the brackets. Once the controller
// fills them in, "[TITLE_PROGRESS %1 %2]" becomes for example "[TITLE_PROGRESS 37 [TITLE]]".
// Unnumbered texts equal CatalogueText(key).
std::string catalogueXml() {
    std::string xml = "<resource><language name=\"test\">";
    // Texts that take numbers (or a folder) show them: "[STAGE_DOWNLOADING 2 4]".
    const std::set<std::string> numbered = {
        "STAGE_DOWNLOADING",         "STAGE_VERIFYING",        "TIME_LEFT_SECONDS",
        "TIME_LEFT_MINUTES",         "TIME_LEFT_HOURS",        "TITLE_PROGRESS",
        "ERROR_FOLDER_NOT_WRITABLE", "ERROR_SPEED_SETTING",    "ERROR_FOLDER_NOT_OWN",
        "ERROR_FOLDER_LOCK_NOT_OWN", "ERROR_SETUP_EXE_CHANGED"};
    for (const std::string& key : catalogueKeys())
        xml +=
            "<text id=\"" + key + "\">[" + key + (numbered.count(key) ? " %1 %2" : "") + "]</text>";
    return xml + "</language></resource>";
}

// Strings are quoted without escaping, and numbers use default stream formatting (62.5 gives
// "62.5"). Any other type gives "{...}". Both sides of a comparison pass through here, so only
// consistency matters.
std::string argumentText(const ScriptArg& arg) {
    if (arg.type == L"string") return "\"" + Narrow(arg.text) + "\"";
    if (arg.type == L"number") {
        std::ostringstream number;
        number << arg.number;
        return number.str();
    }
    return "{...}";
}

std::optional<int> integerField(const std::multimap<std::string, std::string>& fields,
                                const char* name) {
    // The multimap is searched by key, and a field that is absent gives nullopt. atoi turns a
    // non-numeric value into 0.
    const auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return std::atoi(found->second.c_str());
}

// The MD5 text of the bytes, by the system's md5sum: the engine's digest is
// internal to its library.
std::string md5Of(const fs::path& workFolder, const std::string& bytes) {
    // The bytes go through a scratch file beside the package's work folder, because md5sum reads
    // files. The first 32 characters of its output are the hex digest.
    const fs::path file = workFolder / "md5-input";
    writeFile(file, bytes);
    const std::string output =
        testsupport::shellOutput("md5sum " + testsupport::shellQuoted(file.string()));
    fs::remove(file);
    return output.substr(0, 32);
}

}  // namespace

std::wstring Wide(const std::string& text) { return wideFromUtf8(text); }
std::string Narrow(const std::wstring& text) { return utf8FromWide(text); }

// Matches the catalogue's text for any key written without numbers, so expectations can be written
// from keys alone.
std::wstring CatalogueText(const std::string& key) { return Wide("[" + key + "]"); }

std::string PackageReplyJson(const char* pid, const char* fname, const std::string& pname,
                             const std::vector<PartReference>& parts) {
    std::string json = "{";
    // A null pid or fname leaves the key out entirely, so tests can send replies that lack it.
    // pname and urls are always written.
    if (pid != nullptr) json += "\"pid\":" + jsonString(pid) + ",";
    if (fname != nullptr) json += "\"fname\":" + jsonString(fname) + ",";
    json += "\"pname\":" + jsonString(pname) + ",\"urls\":[";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) json += ",";
        json +=
            "{\"url\":" + jsonString(parts[i].url) + ",\"md5\":" + jsonString(parts[i].md5) + "}";
    }
    return json + "]}";
}

std::vector<PartReference> ServePackage(testsupport::TestHttpServer& server,
                                        const fs::path& workFolder, const std::string& fname,
                                        const std::vector<testsupport::ArchiveEntry>& entries,
                                        int parts, const std::vector<std::string>& names) {
    fs::create_directories(workFolder);
    const fs::path archive = workFolder / fname;
    // The zip is built whole, read back into memory and deleted, so only the served parts remain
    // reachable.
    testsupport::writeZip(archive, entries);
    const std::string bytes = readFile(archive);
    fs::remove(archive);
    // Adding 1 makes the pieces cover every byte, and the last one may be shorter. For example, 10
    // bytes in 4 parts gives pieces of 3, starting at 0, 3, 6 and 9, and the last holds 1 byte.
    const size_t piece = bytes.size() / static_cast<size_t>(parts) + 1;
    std::vector<PartReference> references;
    for (int i = 0; i < parts; ++i) {
        const std::string part = bytes.substr(static_cast<size_t>(i) * piece, piece);
        const auto index = static_cast<size_t>(i);
        // A name given for this index replaces the default "<fname>.partN", where N is one-based.
        const std::string path =
            "/files/" +
            (index < names.size() ? names[index] : fname + ".part" + std::to_string(i + 1));
        server.serve(path, part);
        // Each reference pairs the served URL with the MD5 of exactly the bytes served there.
        references.push_back({server.url(path), md5Of(workFolder, part)});
    }
    return references;
}

testsupport::ArchiveEntry RecordingSetupEntry(const fs::path& record) {
    // The script writes each argument on its own line to a .tmp file and then renames it. A test
    // that waits for the record file therefore finds it complete.
    return testsupport::programEntry(
        "setup.exe", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                         record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                         record.string() + "'\n");
}

std::vector<ReceivedReport> ReportsOf(const testsupport::TestHttpServer& server) {
    std::vector<ReceivedReport> reports;
    for (const testsupport::ReceivedPost& post : server.posts()) {
        // Only POSTs whose path contains "/log" are reports. Other posts, such as package
        // requests, are skipped.
        if (post.path.find("/log") == std::string::npos) continue;
        ReceivedReport report;
        report.path = post.path;
        report.fields = post.fields;
        // A missing event field gives ReportKind -1, and missing params give 0. msg stays empty
        // unless the field was sent.
        report.event = static_cast<ReportKind>(integerField(post.fields, "event").value_or(-1));
        report.param = integerField(post.fields, "param").value_or(0);
        report.param2 = integerField(post.fields, "param2").value_or(0);
        if (const auto msg = post.fields.find("msg"); msg != post.fields.end())
            report.msg = msg->second;
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<ReportKind> EventsOf(const std::vector<ReceivedReport>& reports) {
    std::vector<ReportKind> events;
    for (const ReceivedReport& report : reports) events.push_back(report.event);
    return events;
}

// ---- RecordingFrontEnd ----

void RecordingFrontEnd::userWindowChanged(Window* window, bool shown) {
    std::lock_guard guard(lock);
    // The window counts as on screen only while one exists and was last reported shown.
    onScreen = window != nullptr && shown;
}

void RecordingFrontEnd::userWindowUpdated(const WindowChange&) {
    std::lock_guard guard(lock);
    // The thread of each update is kept in order, for tests that check where updates were made.
    updaters.push_back(std::this_thread::get_id());
}

void RecordingFrontEnd::beginMessageBox(const MessageBoxText& box,
                                        std::function<void()> acknowledged) {
    std::function<void()> work;
    {
        // The box is recorded, and the work set by whileMessageBoxOpen is copied under the lock.
        // The work runs after the lock is released, so it can call the recorder's other methods.
        // The box is then acknowledged at once. The work stays set for later boxes.
        std::lock_guard guard(lock);
        boxes.push_back({box.text, box.caption, box.icon});
        work = boxOpen;
    }
    if (work) work();
    acknowledged();
}

void RecordingFrontEnd::whileMessageBoxOpen(std::function<void()> work) {
    std::lock_guard guard(lock);
    boxOpen = std::move(work);
}

void RecordingFrontEnd::beginFolderDialog(const std::wstring& title, FolderAnswer answered) {
    std::optional<fs::path> answer;
    {
        std::lock_guard guard(lock);
        titles.push_back(title);
        // Answers are handed out first in, first out. Once they run out, each dialog is answered
        // with nullopt.
        if (!answers.empty()) {
            answer = answers.front();
            answers.erase(answers.begin());
        }
    }
    // The answer is given synchronously, inside the call that opened the dialog.
    answered(answer);
}

void RecordingFrontEnd::answerFolders(std::vector<std::optional<fs::path>> folders) {
    std::lock_guard guard(lock);
    // Replaces any answers not yet handed out.
    answers = std::move(folders);
}

std::vector<MessageBoxSeen> RecordingFrontEnd::messageBoxes() const {
    std::lock_guard guard(lock);
    return boxes;
}

std::vector<std::wstring> RecordingFrontEnd::folderTitles() const {
    std::lock_guard guard(lock);
    return titles;
}

bool RecordingFrontEnd::windowOnScreen() const {
    std::lock_guard guard(lock);
    return onScreen;
}

std::vector<std::thread::id> RecordingFrontEnd::updatingThreads() const {
    std::lock_guard guard(lock);
    return updaters;
}

// ---- RecordingScripts ----

void RecordingScripts::CallScriptFunction(const std::string& name, const ScriptArgList& args) {
    std::lock_guard guard(lock);
    // Each call keeps its arguments and the thread it came from, in arrival order.
    seen.push_back({name, args, std::this_thread::get_id()});
}

std::vector<ScriptCallSeen> RecordingScripts::calls() const {
    std::lock_guard guard(lock);
    return seen;
}

// Renders a call as text, such as SetProgressPosition(62.5) or SetStage("[STAGE_CHECKING]"), so
// calls can be compared as plain strings.
std::string WrittenCall(const std::string& name, const ScriptArgList& args) {
    std::string text = name + "(";
    for (size_t i = 0; i < args.size(); ++i) text += (i > 0 ? ", " : "") + argumentText(args[i]);
    return text + ")";
}

std::vector<std::string> RecordingScripts::callsOf(const std::string& name) const {
    std::vector<std::string> found;
    for (const ScriptCallSeen& call : calls())
        if (call.name == name) found.push_back(WrittenCall(call.name, call.args));
    return found;
}

std::vector<std::string> RecordingScripts::written() const {
    std::vector<std::string> all;
    for (const ScriptCallSeen& call : calls()) all.push_back(WrittenCall(call.name, call.args));
    return all;
}

// ---- RecordingShellOpen ----

bool RecordingShellOpen::open(const std::wstring& target, const std::vector<std::wstring>& args) {
    {
        std::lock_guard guard(lock);
        // The target is recorded before the platform's own opener runs, so it is kept even when
        // opening fails. The opener's result is passed back.
        opened.push_back(target);
    }
    return system->open(target, args);
}

bool RecordingShellOpen::startOpened(int program, const std::wstring& target,
                                     const std::vector<std::wstring>& args) {
    {
        std::lock_guard guard(lock);
        // Recorded the same way as open: the target is kept whatever the platform's result.
        opened.push_back(target);
    }
    return system->startOpened(program, target, args);
}

std::vector<std::wstring> RecordingShellOpen::targets() const {
    std::lock_guard guard(lock);
    return opened;
}

// ---- Driver ----

UiThread& Driver::ui() { return test.ui; }

bool Driver::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    // The condition is evaluated on the UI thread and polled until it holds or the limit passes.
    return eventually([&] { return onUi([&] { return condition(); }); }, limit);
}

bool Driver::waitForReports(ReportKind event, int count, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
            const std::vector<ReportKind> events = EventsOf(ReportsOf(test.server));
            // True once at least count reports of that kind have reached the server. Earlier
            // reports count too.
            return std::count(events.begin(), events.end(), event) >= count;
        },
        limit);
}

bool Driver::click(int id) {
    // Each control access runs on the UI thread and returns that control's result.
    return onUi([&] { return dialog.Dialog().control(id)->click(); });
}

std::wstring Driver::caption(int id) {
    return onUi([&] { return dialog.Dialog().control(id)->caption(); });
}

bool Driver::enabled(int id) {
    return onUi([&] { return dialog.Dialog().control(id)->enabled(); });
}

void Driver::requestClose() {
    onUi([&] { dialog.Dialog().requestClose(); });
}

// ---- ControllerTest ----

ControllerTest::ControllerTest() {
    // Fails if the environment variable could not be set before the engine first read it.
    EXPECT_TRUE(timeScaleSet);
    for (const fs::path& folder : {home, programFolder, downloads, driveRoot})
        fs::create_directories(folder);
    writeTestCatalogue();
    // A single 2 TiB drive with 1 TiB free, enough for any package unless a test lowers it.
    setDriveFree(int64_t{1} << 40);
    // Report posts are answered with "ok".
    server.answerPosts("/posts/log", "ok");
    // As at the start of a program: no download started yet.
    reportLogId.clear();
    // Settings are rebuilt for each test. Their entry points at the local server, and their
    // language matches the catalogue's "test" language.
    freshSettings();
}

void ControllerTest::freshSettings() {
    CreateLauncherSettings();
    // Marked as loaded, so the controller uses these values as they stand.
    theSettings->configLoaded = true;
    theSettings->entry = Wide(server.url("/posts/get_package"));
    theSettings->pid = L"demo";
    theSettings->language = L"test";
    theSettings->saveloc = downloads.wstring();
}

void ControllerTest::writeTestCatalogue() {
    writeFile(programFolder / "uitexts.xml", catalogueXml());
}

// Settings are destroyed with the fixture, so the next test starts from CreateLauncherSettings
// again.
ControllerTest::~ControllerTest() { DestroyLauncherSettings(); }

void ControllerTest::answerPackageRequest(const std::string& reply) {
    server.answerPosts("/posts/get_package", reply);
}

std::string ControllerTest::unservedReply(int count, const std::string& pname) {
    std::vector<PartReference> parts;
    // The URLs lie under /files/none, which is never served, and each MD5 is 32 zeros. No download
    // can finish, so only events the test raises move the queue.
    for (int i = 1; i <= count; ++i)
        parts.push_back(
            {server.url("/files/none/pkg.zip.part" + std::to_string(i)), std::string(32, '0')});
    return PackageReplyJson("P-1", "pkg.zip", pname, parts);
}

void ControllerTest::offerPackage(const std::vector<testsupport::ArchiveEntry>& entries, int parts,
                                  const std::string& fname) {
    // The package is zipped, split and served from the sandbox's source folder, then offered under
    // pid "P-1" with pname "Demo".
    const auto references = ServePackage(server, sandbox / "source", fname, entries, parts);
    answerPackageRequest(PackageReplyJson("P-1", fname.c_str(), "Demo", references));
}

void ControllerTest::setDriveFree(int64_t freeBytes) {
    // Replaces the drive source, so a call takes effect only for runs that start afterwards.
    drives = std::make_unique<testsupport::FakeDriveSource>(
        std::vector<testsupport::FakeDriveSource::Drive>{
            {driveRoot, DriveSpace{int64_t{1} << 41, freeBytes}}});
}

std::optional<int> ControllerTest::run(const std::function<void(Driver&)>& script) {
    ControllerPlatform platform{ui,
                                windows,
                                *drives,
                                volumes,
                                shell,
                                shutdown,
                                programFolder.wstring(),
                                [this](const std::wstring& key, const std::wstring& value) {
                                    std::lock_guard guard(savedLock);
                                    saved.emplace_back(key, value);
                                    return true;
                                },
                                withScriptEngine ? engine : nullptr,
                                arguments};
    CKestrowDlg dialog(platform);
    // The watchdog watches the whole run for 180s. The check after the join reports whether it
    // fired.
    QuitWatchdog watchdog(ui, 180s);
    std::atomic<bool> modalEnded{false};
    // A run before this one has made the UI thread refuse hand-overs; the
    // driver's first one may come before the modal run accepts them again.
    ui.acceptHandOvers();
    std::thread driver([&] {
        Driver hands(*this, dialog);
        // From the end of the start-up on (the UI thread's loop also runs
        // while the package is asked for), or from its failure.
        eventually(
            [&] { return modalEnded.load() || hands.onUi([&] { return dialog.StartedUp(); }); },
            60s);
        script(hands);
        // A script that stopped early (a failed assertion) leaves the window
        // open: close it for good rather than wait for the watchdog.
        if (!eventually([&] { return modalEnded.load(); }, 60s)) {
            ADD_FAILURE() << "the controller was still running after the test's script";
            hands.requestClose();
            hands.requestClose();
        }
    });
    // Blocks until the dialog ends and returns its result. That result is also run's result.
    const std::optional<int> end = dialog.DoModal();
    // Set only after the modal run returns, so the driver's waits see a finished dialog.
    modalEnded = true;
    // Joined before returning, because the driver thread uses locals: the dialog, modalEnded and
    // this fixture.
    driver.join();
    EXPECT_FALSE(watchdog.fired()) << "the controller did not end in time";
    return end;
}

}  // namespace controllertest
