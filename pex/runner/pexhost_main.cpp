// pexhost: loads a plug-in, hands it the host table and runs its main for
// one caller. See options.h for the command line.

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "line/line.h"
#include "pex/host/quote.h"
#include "pex/runner/host_server.h"
#include "pex/runner/installed_paths.h"
#include "pex/runner/options.h"
#include "pex/runner/plugin.h"
#include "pex/runner/recorder.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/program.h"
#include "runtime/program_end.h"
#include "runtime/program_options.h"

namespace {

constexpr int kUsageError = rt::kUsageExitCode;
// A failed start and a lost caller share one exit code; only the messages tell them apart.
constexpr int kLoadError = 1;
constexpr int kCallerLost = 1;

// Reports on standard error and in the log, then hands the code back instead of exiting, so main
// returns normally and its objects are destroyed.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "pexhost: %s\n", message.c_str());
  rt::LogError(message + " (exit code " + std::to_string(code) + ")");
  return code;
}

// Gives the directory a closing separator so that a file name can be appended directly: "/bbs"
// becomes "/bbs/", while one ending in "\" stays as it is. Empty stands for the current directory,
// written out in full.
std::string WithSeparator(std::string directory) {
  if (directory.empty()) {
    // With a null buffer getcwd allocates the result itself, so it is copied and then freed; "."
    // stands in when the call fails.
    char* here = getcwd(nullptr, 0);
    directory = here != nullptr ? here : ".";
    std::free(here);
  }
  if (directory.back() != '/' && directory.back() != '\\') directory += '/';
  return directory;
}

// The directory of the installed plug-ins, from where pexhost itself lies;
// empty when its own place is unknown.
std::string InstalledPluginDirectory() {
  std::string programs = rt::ExecutableDirectory();
  if (programs.empty()) return {};
  std::string directory =
      (std::filesystem::path(programs) / pex::kPluginsFromPrograms).lexically_normal().string();
  if (directory.back() != '/') directory += '/';
  return directory;
}

}  // namespace

// Works in stages, each returning on failure: options, record file, plug-in, caller's line, then
// the host server that the plug-in runs against. The plug-in is loaded before the line is opened,
// so a bad plug-in file ends the run without opening the line.
int main(int argc, char** argv) {
  rt::RememberStartName(argc > 0 ? argv[0] : nullptr);
  // Opened before the options are parsed, so that a usage error is logged as well.
  rt::OpenErrorLog("pexhost");
  // A hung-up caller is seen on the write.
  rt::InstallEnd({.exit_steps = {}, .ignore_broken_pipe = true});
  std::string error;
  std::optional<pex::Options> options =
      pex::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "pexhost: %s\n%s", error.c_str(), pex::kUsage);
    rt::LogError(error + " (exit code " + std::to_string(kUsageError) + ")");
    return kUsageError;
  }
  if (options->help) {
    std::fputs(pex::kUsage, stdout);
    return 0;
  }
  if (options->version) return rt::PrintVersion("pexhost");

  // Passed to the server and written to below even when no --record was given; only opening the
  // file depends on the option.
  pex::Recorder recorder;
  if (!options->record.empty() && !recorder.Open(options->record)) {
    return Fail(kLoadError, options->record + ": cannot write the record");
  }
  // A bare plug-in name: the current directory, the system directory, then
  // the installed plug-ins.
  const std::vector<std::string> search = {"", WithSeparator(options->system_path),
                                           InstalledPluginDirectory()};
  std::optional<std::string> plugin_path = pex::LocatePlugin(options->plugin, search);
  if (!plugin_path) {
    return Fail(kLoadError, options->plugin + ": no such plug-in file in the current directory, " +
                                search[1] + " or " + search[2]);
  }
  rt::SetLogNode(options->node);
  std::unique_ptr<pex::Plugin> plugin = pex::Plugin::Load(*plugin_path, &error);
  if (!plugin) return Fail(kLoadError, error);
  std::optional<line::TerminalVerdict> verdict;
  std::unique_ptr<line::Line> caller = line::OpenLine(options->line, &error, &verdict);
  if (!caller) return Fail(kLoadError, "cannot open the caller's line: " + error);
  // utf8=auto: which code page the call got, for the sysop's log.
  if (verdict) rt::LogError(std::string(line::DescribeVerdict(*verdict)));

  pex::HostSettings settings;
  settings.system_path = WithSeparator(options->system_path);
  settings.screens =
      options->screens.empty() ? settings.system_path : WithSeparator(options->screens);
  settings.node = options->node;
  settings.attributes = options->attributes;
  settings.parameters = options->parameters;
  settings.idle_seconds = options->idle_seconds;
  // Tests whether a seed was given, not its value, so "--seed 0" is a fixed seed too.
  settings.seed =
      options->seed ? *options->seed : std::random_device{}() ^ uint32_t(std::time(nullptr));

  pex::SystemClock clock;
  int result = 0;
  // Declared outside the block because the server is destroyed at its end, before the final
  // report. The line, clock and recorder the server is given are declared earlier and so outlive
  // it.
  bool caller_lost = false;
  {
    pex::HostServer server(settings, *caller, clock, recorder);
    // The plug-in must accept the host table before its main is called; any result but 0 ends the
    // run here.
    if (plugin->attach()(server.table()) != 0) {
      return Fail(kLoadError, options->plugin + ": built for another host version");
    }
    std::vector<std::string> words;
    words.push_back(plugin->name());
    words.insert(words.end(), options->arguments.begin(), options->arguments.end());
    std::vector<char*> arguments;
    // These pointers lead into the strings of `words`, which must therefore stay unchanged until
    // the plug-in's main returns. The closing null follows the C convention for argv and is not
    // counted: a plug-in given "10" gets a count of 2 and three pointers.
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    recorder.Line("start " + pex::QuoteText(plugin->name()) + " " + std::to_string(words.size()) +
                  " arguments");
    result = plugin->main()(int(words.size()), arguments.data());
    recorder.Line("end " + std::to_string(result));
    // Comes before the queries below, so the missing screens and the lost caller are read from the
    // server's final state.
    server.Finish();
    for (const std::string& name : server.missing_screens()) {
      std::fprintf(stderr, "pexhost: no screen file %s in %s\n", pex::QuoteText(name).c_str(),
                   settings.screens.c_str());
      rt::LogError("no screen file " + pex::QuoteText(name) + " in " +
                   rt::FullPath(settings.screens));
    }
    caller_lost = server.caller_gone();
  }
  // Whatever main gave is dropped, as the host did; a board still learns of
  // a caller who was lost.
  if (caller_lost) {
    rt::LogError(options->plugin +
                 ": the caller hung up, stopped reading, or stayed silent past the idle limit "
                 "(exit code 1)");
  }
  return caller_lost ? kCallerLost : 0;
}
