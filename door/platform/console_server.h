#pragma once
// The door's side of the sysop's console. Every door listens on a Unix
// socket for its node in the run directory (run_directory.h); a sysop's
// `murmel --nodes` asks it for the node's line, `murmel --attach N` attaches
// to it: the door then sends its sysop's screen there and takes the sysop's
// keys from there as from its own keyboard.
//
// Only the door's own user and root are let in (the peer's credentials on
// the socket). One console is attached at a time; a second one is refused
// unless it takes the node over. Nothing here ever waits on a console: the
// sockets are non-blocking, screens are sent whole and only the latest one
// is kept while the console is behind, and a console that sends garbage or
// stops reading for kStallSeconds is dropped. The listening socket and the
// connections join the door's one wait (Descriptors).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/console_protocol.h"
#include "door/platform/os_services.h"

namespace pc {

class ConsoleServer {
 public:
  static constexpr int kStallSeconds = 10;
  static constexpr int kHelloSeconds = 5;
  static constexpr int kMostWaiting = 8;  // connections that have not said hello yet

  using InfoSource = std::function<NodeInfo()>;

  ConsoleServer();
  ~ConsoleServer();

  // How long a console's output may stand still before it is dropped
  // (kStallSeconds; tests take less).
  void SetStallMilliseconds(int milliseconds) { stall_milliseconds_ = milliseconds; }

  // Listens for consoles of `node` in `directory` (RUMOUR_RUN's, made when
  // missing, when empty). A door that cannot listen (a refused directory,
  // another door on the node) says why once on standard error and runs
  // without a console; a socket that a door left behind is replaced.
  // Gives whether it listens.
  bool Listen(int node, InfoSource info, const std::string& directory = {});
  bool Listening() const;
  int Node() const { return node_; }
  const std::string& SocketPath() const { return socket_path_; }

  // What to wait on for input: the listening socket and the connections.
  void AddDescriptors(std::vector<int>* descriptors) const;
  // The same for the door's one wait, with the connections that have
  // output queued watched for room, and the console's own deadlines (a
  // hello, a console let go, a stalled one); ready at once when keys wait.
  void PrepareWait(WaitList& list) const;
  // Takes what came (new consoles, messages) and sends what is due: the
  // screen when it changed, at once when `now`, else at most every 20 ms.
  void Service(bool now);
  // Only takes what came: new consoles, their messages, keys; answers them.
  void TakeInput();
  // As TakeInput, but lets no new console in: what a keyboard poll does.
  // The listening socket is in every wait, and every wait takes the input
  // whole, so a console that calls is let in at the door's next wait; a
  // look at it on every poll would cost an accept() a key under a flood.
  void TakeMessages();

  bool Attached() const;
  // The attached console's keys, as DOS key bytes.
  bool KeyWaiting() const { return !keys_.empty(); }
  uint8_t TakeKey();
  // Whether the attached console sent Ctrl-C since the last call.
  bool TakeBreak();
  void Bell();

  // The sysop's shell on the attached console's terminal: asks the console
  // to step aside and hand its terminal over (waiting a few seconds at
  // most); gives the descriptor, or -1. ShellEnded gives it back.
  int TerminalForShell();
  void ShellEnded();

  // Text the door's end adds for the console (the exit screens' lines).
  void NoteEndText(std::string_view cp437_text) { end_text_ += cp437_text; }
  // The door's end: an attached console gets the last screen and `how`, the
  // socket is removed. Nothing is taken after.
  void End(std::string_view how);

 private:
  struct Connection;
  void Accept();
  void Read(Connection& connection);
  void Handle(Connection& connection, const ConsoleMessage& message);
  void Send(Connection& connection, ConsoleMessageType type, std::string_view payload = {});
  void Write(Connection& connection);
  void SendScreen(Connection& connection, bool now);
  void Drop(Connection& connection);
  void Remove();
  Connection* AttachedConnection() const;

  int node_ = 0;
  int listener_ = -1;
  std::string socket_path_;
  InfoSource info_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::string keys_;
  bool break_ = false;
  int shell_terminal_ = -1;
  std::string end_text_;
  bool ended_ = false;
  int stall_milliseconds_ = kStallSeconds * 1000;
};

// The door's one console server.
ConsoleServer& TheConsoleServer();

}  // namespace pc
