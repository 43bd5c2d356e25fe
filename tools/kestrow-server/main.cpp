// kestrow-server: packs products into packages and serves them to launchers.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/bundle_command.h"
#include "cli/keygen_command.h"
#include "cli/pack_command.h"
#include "cli/reports_command.h"
#include "cli/serve_command.h"
#include "command/command_error.h"

namespace {

// Printed to standard output for help, and to standard error when no command is given.
constexpr char kUsage[] = R"(usage:
  kestrow-server --version
  kestrow-server keygen --out DIR
  kestrow-server pack --product DIR|ARCHIVE --out DIR --pid ID --name NAME
                      [--part-size BYTES] [--archive-name NAME.zip]
                      [--sign-key DIR/publisher.key [--valid-days N]]
                      [--mirror BASE-URL]... [--chunks AVERAGE]
  kestrow-server serve --packages DIR [--address 127.0.0.1] [--port N]
                       [--parts-base URL] [--db FILE | --reports postgresql://...]
                       [--reports-token TOKEN] [--report-queue N]
                       [--access-log FILE] [--throttle BYTES]
  kestrow-server reports [--db FILE | --reports postgresql://...] [--pid ID]
  kestrow-server reports [--db FILE | --reports postgresql://...] --dump N --out FILE
  kestrow-server bundle --id ID --name NAME --version V --config FILE [--skin DIR]
                        [--icon PNG] [--maintainer "NAME <EMAIL>"]
                        [--runtime DIR] --out DIR
  kestrow-server bundle --windows (the same options) [--sign-cert CERT --sign-key KEY]
See tools/kestrow-server/README.md.
)";

// Serves until SIGINT or SIGTERM. The signals are blocked before the
// server's threads start, so that they inherit the block and only this
// thread takes them, outside any signal handler.
void serveUntilSignalled(const std::vector<std::string>& args) {
    using namespace kestrow::server;
    // A malformed command line throws UsageError here, before any signal is blocked or any server
    // starts.
    const ServeOptions options = parseServeOptions(args);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Without the block, SIGINT or SIGTERM would take its default action and end the process
    // without stop() writing the accepted reports.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServeSession session(options);
    std::cout << session.banner() << std::flush;
    int signal = 0;
    // Either signal is handled the same way; the number sigwait stores is not looked at.
    sigwait(&stopSignals, &signal);
    // Returns once pending requests and reports are done; the session's destructor then stops it
    // again, which stop() allows as it is idempotent.
    session.stop();
    std::cout << "kestrow-server stopped" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kestrow::server;
    const std::vector<std::string> words(argv + 1, argv + argc);
    // With no command at all, the usage text goes to standard error and the exit code is 2, as for
    // a usage error.
    if (words.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string& command = words.front();
    const std::vector<std::string> args(words.begin() + 1, words.end());
    // UsageError derives from CommandError, so its handler must come first; in the other order
    // usage errors would exit with 1 and without the --help hint.
    try {
        if (command == "--help" || command == "help") {
            std::cout << kUsage;
        } else if (command == "--version") {
            std::cout << "kestrow-server " << KESTROW_VERSION << std::endl;
        } else if (command == "keygen") {
            runKeygen(args, std::cout);
        } else if (command == "pack") {
            // The options are kept because the summary needs the output folder as well as what
            // pack returns.
            const PackOptions options = parsePackOptions(args);
            std::cout << packSummary(pack(options), options.out) << std::endl;
        } else if (command == "serve") {
            serveUntilSignalled(args);
        } else if (command == "reports") {
            runReports(args, std::cout);
        } else if (command == "bundle") {
            runBundle(parseBundleOptions(args), std::cout);
        } else {
            // An unknown command is a usage error, so it exits with 2 and the hint to --help.
            throw UsageError("unknown command \"" + command + "\"");
        }
    } catch (const UsageError& error) {
        std::cerr << "kestrow-server: " << error.what() << " (see kestrow-server --help)"
                  << std::endl;
        return 2;
    } catch (const CommandError& error) {
        std::cerr << "kestrow-server: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
