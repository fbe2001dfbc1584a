#include "door/platform/services.h"

#include <cstdlib>

#include "runtime/dos_error.h"
#include "runtime/dos_path.h"

namespace pc {

// ---- 10h ------------------------------------------------------------------

void VideoBios::Call(Registers& regs) {
  switch (regs.ah()) {
    case 0x00:  // set mode: any colour text mode gives 80 x 25
      mode_.columns = kScreenColumns;
      mode_.rows = 25;
      break;
    case 0x02:  // set cursor: DH row, DL column, 0-based
      console_.SetScreenCursor(regs.dl(), regs.dh());
      break;
    case 0x03:  // get cursor and its shape
      regs.set_dh(uint8_t(console_.ScreenCursorRow()));
      regs.set_dl(uint8_t(console_.ScreenCursorColumn()));
      regs.cx = 0x0607;
      break;
    case 0x0F:  // get mode: 80-column colour text
      regs.set_al(0x03);
      regs.set_ah(uint8_t(mode_.columns));
      regs.set_bh(0);
      break;
    case 0x11:
      if (regs.al() == 0x30) {  // font information: DL is the last row
        regs.cx = 16;
        regs.set_dl(uint8_t(mode_.rows - 1));
      }
      break;
    case 0x12:
      if (regs.bl() == 0x10) {  // EGA information: colour, 256 KiB
        regs.set_bh(0);
        regs.set_bl(3);
        regs.cx = 0x0009;
      }
      break;
    default:
      break;
  }
}

// ---- 14h ------------------------------------------------------------------

namespace {

constexpr uint8_t kCarrierDetect = 0x80;
constexpr uint8_t kModemStatusAlwaysSet = 0x08;
constexpr uint8_t kTransmitterEmpty = 0x60;  // holding register and shift register
constexpr uint8_t kTimeout = 0x80;
constexpr uint8_t kMaxFunction = 0x1B;
constexpr uint8_t kRevision = 5;
constexpr int kReceiveWaitMilliseconds = 50;

}  // namespace

FossilDriver::FossilDriver(Idle& idle, LineOpener opener)
    : idle_(idle), opener_(std::move(opener)) {
  modem_status_.fill(kModemStatusAlwaysSet);
}

FossilDriver::~FossilDriver() = default;

namespace {

const char* ExplicitPortSetting(int port) {
  std::string name = "FOSSIL_COM" + std::to_string(port + 1);
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string DefaultDevice(int port) {
  return "/dev/ttyS" + std::to_string(port);
}

}  // namespace

std::string FossilDriver::PortSetting(int port) {
  const char* value = ExplicitPortSetting(port);
  return value != nullptr ? value : DefaultDevice(port);
}

bool FossilDriver::PortSettingGiven(int port) {
  return ExplicitPortSetting(port) != nullptr;
}

void FossilDriver::SetInheritedHandle(int port, line::InheritedHandle handle) {
  if (port >= 0 && port < kPorts) inherited_[std::size_t(port)] = handle;
}

std::optional<line::LineSetting> FossilDriver::PortLineSetting(int port, std::string* error) const {
  if (port < 0 || port >= kPorts) return std::nullopt;
  const char* value = ExplicitPortSetting(port);
  std::optional<std::string_view> explicit_text;
  if (value != nullptr) explicit_text = value;
  return line::ChooseLineSetting(explicit_text, inherited_[std::size_t(port)], DefaultDevice(port),
                                 error);
}

void FossilDriver::FlushAll() {
  for (auto& port : ports_) {
    if (port) port->Flush();
  }
}

void FossilDriver::PrepareWait(WaitList& list) {
  for (auto& port : ports_) {
    if (!port) continue;
    const line::Line::WaitNeeds needs = port->PrepareWait();
    list.Watch(needs.input, WaitList::kReadable);
    list.Watch(needs.output, WaitList::kWritable);
    list.Deadline(needs.milliseconds);
  }
}

std::vector<int> FossilDriver::InputDescriptors() const {
  std::vector<int> fds;
  for (const auto& port : ports_) {
    if (port && port->InputDescriptor() >= 0) fds.push_back(port->InputDescriptor());
  }
  return fds;
}

line::Line* FossilDriver::Port(int port) const {
  if (port < 0 || port >= kPorts) return nullptr;
  return ports_[std::size_t(port)].get();
}

std::optional<line::TerminalVerdict> FossilDriver::TerminalVerdict(int port) const {
  if (port < 0 || port >= kPorts) return std::nullopt;
  return verdicts_[std::size_t(port)];
}

bool FossilDriver::MapsUtf8(int port) const {
  return port >= 0 && port < kPorts && maps_utf8_[std::size_t(port)];
}

void FossilDriver::Initialise(Registers& regs) {
  std::unique_ptr<line::Line>& port = ports_[regs.dx];
  if (!port) {
    std::string error;
    if (opener_) {
      port = opener_(regs.dx, &error);
    } else {
      std::string reason;
      std::optional<line::LineSetting> setting = PortLineSetting(regs.dx, &reason);
      if (setting) port = line::OpenLine(*setting, &reason, &verdicts_[regs.dx]);
      maps_utf8_[regs.dx] = port && setting &&
                            (setting->utf8 == line::Utf8Mode::kOn ||
                             verdicts_[regs.dx] == line::TerminalVerdict::kUtf8);
      if (!port) error = "COM" + std::to_string(regs.dx + 1) + ": " + reason;
    }
    if (observer_) observer_(regs.dx, port.get(), error);
  }
  if (port) {
    regs.ax = kSignature;
    regs.set_bh(kRevision);
    regs.set_bl(kMaxFunction);
  }
}

// An uninitialised port: nothing arrives and there is no carrier.
void FossilDriver::AnswerWithoutLine(Registers& regs) {
  if (regs.ah() == 0x03) {
    regs.set_ah(kTransmitterEmpty);
    regs.set_al(kModemStatusAlwaysSet);
  } else if (regs.ah() == 0x0C) {
    regs.ax = 0xFFFF;
  } else if (regs.ah() == 0x02) {
    regs.set_ah(kTimeout);
    regs.set_al(0);
  } else if (regs.ah() == 0x19) {
    regs.ax = 0;  // no byte of the block taken
  }
}

bool FossilDriver::HasCarrier(line::Line& port) const {
  return !carrier_dropped_ && port.Carrier();
}

// Receive with wait; gives up when the carrier goes.
void FossilDriver::Receive(line::Line& port, Registers& regs) const {
  for (;;) {
    if (auto byte = port.Read()) {
      regs.set_ah(0);
      regs.set_al(*byte);
      return;
    }
    if (!HasCarrier(port)) {
      regs.set_ah(kTimeout);
      regs.set_al(0);
      return;
    }
    // What the caller is to answer goes out before the wait.
    port.PrepareWait();
    idle_.WaitForInput(port.InputDescriptor(), kReceiveWaitMilliseconds);
  }
}

// The door calls 03h and 01h for every byte it sends: they are answered
// first, the other functions apart.
void FossilDriver::Call(Registers& regs) {
  if (regs.dx >= kPorts) return;  // no such port: no driver answers
  line::Line* port = ports_[regs.dx].get();
  uint8_t& modem_status = modem_status_[regs.dx];
  if (port != nullptr && regs.ah() == 0x03) {  // status: never polls input
    modem_status = kModemStatusAlwaysSet | (HasCarrier(*port) ? kCarrierDetect : 0);
    regs.ax = uint16_t(kTransmitterEmpty << 8 | modem_status);
  } else if (port != nullptr && regs.ah() == 0x01) {
    // Transmit with wait: queued, a full buffer going out first. The status
    // is as the last status request found it.
    const uint8_t byte = regs.al();
    regs.ax = uint16_t(kTransmitterEmpty << 8 | modem_status);
    port->Write(byte);
  } else {
    CallOther(regs);
  }
}

void FossilDriver::CallOther(Registers& regs) {
  if (regs.ah() == 0x04) {
    Initialise(regs);
    return;
  }
  line::Line* port = ports_[regs.dx].get();
  if (port == nullptr) {
    AnswerWithoutLine(regs);
    return;
  }
  switch (regs.ah()) {
    case 0x02:
      Receive(*port, regs);
      break;
    case 0x05:  // deinitialise: the rest goes out, the line is let go
      port->Flush();
      ports_[regs.dx].reset();
      break;
    case 0x06:  // DTR
      port->SetDtr(regs.al() != 0);
      break;
    case 0x08:  // flush output: returns when it is all out
      // CX, when not 0, bounds the wait in hundredths of a second; what is
      // not out by then is dropped (the door is ending).
      if (regs.cx != 0) {
        port->FlushWithin(int(regs.cx) * 10);
      } else {
        port->Flush();
      }
      break;
    case 0x0A:  // purge input
      while (port->Read()) {
      }
      break;
    case 0x0B:  // transmit without wait: always accepted
      port->Write(regs.al());
      regs.ax = 1;
      break;
    case 0x19:  // write block: CX bytes from ES:DI, all of them accepted
      if (regs.block != nullptr) {
        port->WriteBlock(std::string_view(reinterpret_cast<const char*>(regs.block), regs.cx));
      }
      regs.ax = regs.block != nullptr ? regs.cx : 0;
      break;
    case 0x0C: {  // peek
      std::optional<uint8_t> byte = port->Peek();
      regs.ax = byte ? uint16_t(*byte) : 0xFFFF;
      idle_.Poll(byte.has_value());
      break;
    }
    default:
      break;
  }
}

// ---- 15h ------------------------------------------------------------------

void SystemBios::Call(Registers& regs) {
  if (regs.ah() == 0x86) {
    if (before_wait_) before_wait_();
    sleeper_.Sleep((uint32_t(regs.cx) << 16) | regs.dx);
    regs.carry = false;
    return;
  }
  if (regs.ax == 0x1022 || regs.ax == 0x1000) return;  // no TopView: BX stays
  regs.set_ah(0x86);
  regs.carry = true;
}

// ---- 21h ------------------------------------------------------------------

void DosFunctions::ReadKey(Registers& regs) {
  regs.set_al(keyboard_.ReadKey());
}

void DosFunctions::ProgramFor(const std::string& path, const std::string& tail,
                              std::string* program, std::vector<std::string>* arguments) {
  *program = path;
  for (const char* name : {"COMSPEC", "SHELL"}) {
    if (!program->empty()) break;
    const char* value = std::getenv(name);
    if (value != nullptr) *program = value;
  }
  if (program->empty()) *program = "/bin/sh";

  arguments->clear();
  std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return;
  if (tail.size() >= start + 2 && tail[start] == '/' && (tail[start + 1] | 0x20) == 'c') {
    std::size_t command = tail.find_first_not_of(' ', start + 2);
    arguments->push_back("-c");
    arguments->push_back(command == std::string::npos ? std::string() : tail.substr(command));
    return;
  }
  while (start != std::string::npos) {
    std::size_t end = tail.find(' ', start);
    arguments->push_back(tail.substr(start, end - start));
    start = end == std::string::npos ? end : tail.find_first_not_of(' ', end);
  }
}

void DosFunctions::Call(Registers& regs) {
  switch (regs.ah()) {
    case 0x06:
    case 0x07:
    case 0x08:  // read key without echo, waiting
      ReadKey(regs);
      break;
    case 0x0B: {  // input status
      bool waiting = keyboard_.KeyWaiting();
      regs.set_al(waiting ? 0xFF : 0x00);
      idle_.Poll(waiting);
      break;
    }
    case 0x0C:  // flush type-ahead, then the input function named in AL
      keyboard_.Flush();
      if (regs.al() == 0x01 || regs.al() == 0x06 || regs.al() == 0x07 || regs.al() == 0x08) {
        ReadKey(regs);
      }
      break;
    case 0x2A: {
      LocalTime now = clock_.Now();
      regs.cx = now.year;
      regs.set_dh(now.month);
      regs.set_dl(now.day);
      regs.set_al(now.weekday);
      break;
    }
    case 0x2C: {
      LocalTime now = clock_.Now();
      regs.set_ch(now.hour);
      regs.set_cl(now.minute);
      regs.set_dh(now.second);
      regs.set_dl(now.hundredths);
      break;
    }
    case 0x2B:  // set date
    case 0x2D:  // set time: the door never sets the machine's clock
      regs.set_al(0xFF);
      break;
    case 0x30:  // version 5.0
      regs.ax = 0x0005;
      regs.bx = 0;
      regs.cx = 0;
      break;
    case 0x33:  // Ctrl-Break checking: kept, as DOS checks keys regardless
      if (regs.al() == 0x00) {
        regs.set_dl(break_check_ ? 1 : 0);
      } else if (regs.al() == 0x01) {
        break_check_ = regs.dl() != 0;
      }
      break;
    case 0x3B: {  // change directory
      if (directories_.SetCurrent(rt::ResolveDosPath(regs.buffer.Text()))) {
        regs.carry = false;
      } else {
        regs.carry = true;
        regs.ax = rt::kPathNotFound;
      }
      break;
    }
    case 0x47: {  // current directory
      std::string path;
      const uint16_t error = directories_.GetCurrent(&path);
      if (error == 0) {
        current_directory_ = std::move(path);
        regs.buffer = current_directory_;
        regs.carry = false;
      } else {
        regs.carry = true;
        regs.ax = error;
      }
      break;
    }
    case 0x4A:  // resize memory block: it always fits
      regs.carry = false;
      break;
    case 0x4B: {  // execute
      if (regs.al() != 0x00) {
        regs.carry = true;
        regs.ax = 1;  // invalid function
        break;
      }
      std::string program;
      std::vector<std::string> arguments;
      ProgramFor(regs.buffer, regs.parameters, &program, &arguments);
      std::optional<int> code = runner_.Run(program, arguments);
      if (code) {
        regs.carry = false;
        return_code_ = uint16_t(*code & 0xFF);
      } else {
        regs.carry = true;
        regs.ax = rt::kFileNotFound;
      }
      break;
    }
    case 0x4D:
      regs.ax = return_code_;
      break;
    default:
      break;
  }
}

}  // namespace pc
