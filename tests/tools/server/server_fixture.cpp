/*
 * Sets up the kestrow-server tests: it makes product folders on disk, packs them into split
 * packages under "<root>/packages", and runs a server over them. RunningServer fills its
 * ServeOptions first and only then builds the ServeSession from them, so the session sees the
 * final options and its accessors read those same options. postEvent sends a form through NorvAPI
 * in the launcher's field order and returns the reply body.
 */
#include "server_fixture.h"

#include "cli/pack_command.h"
#include "norvcore/norv_api.h"
#include "support/test_http_server.h"
#include "testkit/sandbox.h"
#include "text/utf8.h"

namespace servertest {

namespace fs = std::filesystem;

void makeProductFolder(const fs::path& folder, size_t dataSize) {
    fs::create_directories(folder / "data");
    fs::create_directories(folder / "empty");
    testsupport::writeFile(folder / "setup.exe", "#!/bin/sh\necho setup ran \"$@\"\n");
    // Mode 0755, so that setup.exe, a shell script, can be run.
    fs::permissions(folder / "setup.exe", fs::perms(0755));
    testsupport::writeFile(folder / "data" / "payload.bin", testsupport::patternContent(dataSize));
    testsupport::writeFile(folder / "\xE8\xAF\xB4\xE6\x98\x8E.txt", "readme\n");
}

kestrow::server::PackageDescription packSample(const fs::path& root, const std::string& pid,
                                               uint64_t partSize, const std::string& name,
                                               const fs::path& signKey) {
    const fs::path product = root / ("product-" + pid);
    // An existing folder is reused, which lets a test build a larger folder first (see the stop
    // test) and still pack it here.
    if (!fs::exists(product)) makeProductFolder(product);
    kestrow::server::PackOptions options;
    options.product = product;
    // Each pid gets its own folder under root/packages, which is the folder RunningServer serves.
    options.out = root / "packages" / pid;
    options.pid = pid;
    options.name = name;
    options.partSize = partSize;
    options.archiveName = "pkg.zip";
    options.signKey = signKey;
    return kestrow::server::pack(options);
}

RunningServer::RunningServer(const fs::path& root, std::string partsBase, bool accessLog,
                             uint64_t throttle) {
    options.throttle = throttle;
    options.packages = root / "packages";
    options.reports = kestrow::server::ReportStoreLocation::sqlite(root / "reports.db");
    options.partsBase = std::move(partsBase);
    // accessLog() dereferences this optional, so it may be called only on servers built with
    // accessLog true.
    if (accessLog) options.accessLog = root / "access.log";
    // The session is built last, once the options are final; if the port cannot be taken, its
    // constructor throws CommandError.
    session = std::make_unique<kestrow::server::ServeSession>(options);
}

RunningServer::RunningServer(const fs::path& root,
                             const kestrow::server::ReportStoreLocation& reports,
                             const std::function<void(kestrow::server::ServeOptions&)>& adjust) {
    options.packages = root / "packages";
    options.reports = reports;
    // `adjust` runs before the session is built, so every change it makes takes effect.
    if (adjust) adjust(options);
    session = std::make_unique<kestrow::server::ServeSession>(options);
}

std::wstring RunningServer::wideUrl(const std::string& path) const {
    return norv::text::fromUtf8(url(path));
}

std::wstring postEvent(const RunningServer& server, int event, int param, int param2,
                       const std::wstring& msg, const std::wstring& logid, const std::wstring& pc) {
    RequestParamList form;
    const auto text = [&](const wchar_t* name, const std::wstring& value) {
        // The explicit length passes the whole wide string as the field value.
        form.Add(name, value.c_str(), static_cast<int>(value.size()));
    };
    text(L"pid", L"7");
    text(L"version", L"1.0.0.1");
    form.Add(L"event", event);
    form.Add(L"param", param);
    form.Add(L"param2", param2);
    text(L"logid", logid);
    text(L"pc", pc);
    text(L"mac", L"0A-1B-2C-3D-4E-5F");
    form.Add(L"debug", 0);
    // An empty msg leaves the field out entirely, rather than sending it empty.
    if (!msg.empty()) text(L"msg", msg);
    return NorvAPI::POST(server.wideUrl("/log").c_str(), &form, nullptr);
}

}  // namespace servertest
