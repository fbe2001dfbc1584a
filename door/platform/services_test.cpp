#include "door/platform/services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "door/platform/linux_services.h"
#include "door/platform/testing/fakes.h"
#include "runtime/testing.h"

namespace pc {
namespace {

Registers Ax(uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  return regs;
}

TEST(Registers, HighAndLowBytes) {
  Registers regs;
  regs.ax = 0x1234;
  EXPECT_EQ(regs.ah(), 0x12);
  EXPECT_EQ(regs.al(), 0x34);
  regs.set_ah(0xAB);
  regs.set_dl(0x07);
  regs.set_dh(0x09);
  EXPECT_EQ(regs.ax, 0xAB34);
  EXPECT_EQ(regs.dx, 0x0907);
}

// A recorder keeps the texts as they went in and came out; a copy of a
// register set points at the same texts, and pointing it at another leaves
// the original as it was.
TEST(Registers, TextsAreCopiedWithTheRegisters) {
  Registers empty;
  EXPECT_EQ(empty.buffer, "");
  CallRecorder recorder;
  recorder.Take(0x60, [](Registers& regs) { regs.buffer = "C:\\OUT"; });
  Registers regs;
  regs.buffer = "C:\\IN";
  const std::string tail = "/C dir";
  regs.parameters = tail;
  Interrupt(0x60, regs);
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].in.buffer, "C:\\IN");
  EXPECT_EQ(recorder.Calls()[0].out.buffer, "C:\\OUT");
  EXPECT_EQ(regs.buffer, "C:\\OUT");
  Registers copy = regs;
  copy.buffer = "other";
  EXPECT_EQ(regs.buffer, "C:\\OUT");
  EXPECT_EQ(copy.parameters, "/C dir");
  regs = copy;
  EXPECT_EQ(regs.buffer, "other");
}

TEST(Interrupt, InstalledServicesAndTheRecorder) {
  Registers untouched = Ax(0x4242);
  Interrupt(0x60, untouched);  // nothing serves 60h
  EXPECT_EQ(untouched.ax, 0x4242);

  CallRecorder recorder;
  recorder.Take(0x60, [](Registers& regs) { regs.bx = regs.ax + 1; });
  {
    CallRecorder inner;  // a second recorder stacks and then steps back
    inner.Take(0x60);
    Registers regs = Ax(1);
    Interrupt(0x60, regs);
    EXPECT_EQ(inner.Calls().size(), 1u);
  }
  Registers regs = Ax(7);
  Interrupt(0x60, regs);
  ASSERT_EQ(recorder.Calls().size(), 1u);
  EXPECT_EQ(recorder.Calls()[0].in.bx, 0);
  EXPECT_EQ(recorder.Calls()[0].out.bx, 8);
  EXPECT_EQ(regs.bx, 8);
}

TEST(VideoBios, CursorIsTheConsoleCursor) {
  VideoMemory video;
  RecordingSleeper tone_wait;
  TextConsole console(video, tone_wait);
  VideoMode mode;
  mode.rows = 43;
  VideoBios bios(console, mode);

  Registers set = Ax(0x0200);
  set.dx = 0x0A05;  // row 10, column 5
  bios.Call(set);
  EXPECT_EQ(console.ScreenCursorRow(), 10);
  EXPECT_EQ(console.ScreenCursorColumn(), 5);
  console.SetScreenCursor(79, 24);
  Registers get = Ax(0x0300);
  bios.Call(get);
  EXPECT_EQ(get.dh(), 24);
  EXPECT_EQ(get.dl(), 79);

  Registers ega = Ax(0x1200);
  ega.bx = 0xFF10;
  bios.Call(ega);
  EXPECT_LE(ega.bh(), 1);
  EXPECT_LE(ega.bl(), 3);

  Registers font = Ax(0x1130);
  bios.Call(font);
  EXPECT_EQ(font.dl(), 42);
}

TEST(SystemBios, WaitFlushesThenSleepsCxDxMicroseconds) {
  RecordingSleeper sleeper;
  int flushed = 0;
  SystemBios bios(sleeper, [&] { ++flushed; });
  Registers wait = Ax(0x8600);
  wait.cx = 0x0004;
  wait.dx = 0x93E0;  // 300000
  wait.carry = true;
  bios.Call(wait);
  EXPECT_EQ(sleeper.sleeps, (std::vector<uint32_t>{300000}));
  EXPECT_EQ(flushed, 1);
  EXPECT_FALSE(wait.carry);

  Registers topview = Ax(0x1022);
  bios.Call(topview);
  EXPECT_EQ(topview.bx, 0);  // no TopView-compatible multitasker
  EXPECT_EQ(topview.ax, 0x1022);
  Registers other = Ax(0xC000);
  bios.Call(other);
  EXPECT_TRUE(other.carry);
  EXPECT_EQ(other.ah(), 0x86);
}

TEST(Multiplex, NoWindowsAndNoOs2) {
  Multiplex multiplex;
  Registers windows = Ax(0x160A);
  multiplex.Call(windows);
  EXPECT_NE(windows.ax, 0);
  Registers release = Ax(0x1680);
  multiplex.Call(release);
  EXPECT_EQ(release.al(), 0x80);  // not supported
}

class DosTest : public ::testing::Test {
 protected:
  FakeKeyboard keyboard_;
  FakeClock clock_;
  FakeRunner runner_;
  RecordingWaiter waiter_;
  Idle idle_{waiter_};
  LinuxDirectories directories_;  // the real current directory: 47h and 3Bh change it
  DosFunctions dos_{keyboard_, clock_, runner_, idle_, directories_};

  Registers Call(Registers regs) {
    dos_.Call(regs);
    return regs;
  }
};

TEST_F(DosTest, KeysStatusReadAndFlush) {
  EXPECT_EQ(Call(Ax(0x0B00)).al(), 0x00);
  keyboard_.keys = {0, 0x3B, 'a'};
  EXPECT_EQ(Call(Ax(0x0B00)).al(), 0xFF);
  EXPECT_EQ(Call(Ax(0x0800)).al(), 0);
  EXPECT_EQ(Call(Ax(0x0800)).al(), 0x3B);
  Registers flush = Call(Ax(0x0C02));  // flush; AL names no input function
  EXPECT_EQ(keyboard_.flushes, 1);
  EXPECT_EQ(flush.ax, 0x0C02);
  EXPECT_TRUE(keyboard_.keys.empty());
}

TEST_F(DosTest, DateAndTime) {
  clock_.now = {2026, 12, 31, 4, 23, 59, 58, 99};
  Registers date = Call(Ax(0x2A00));
  EXPECT_EQ(date.cx, 2026);
  EXPECT_EQ(date.dh(), 12);
  EXPECT_EQ(date.dl(), 31);
  EXPECT_EQ(date.al(), 4);
  Registers time = Call(Ax(0x2C00));
  EXPECT_EQ(time.ch(), 23);
  EXPECT_EQ(time.cl(), 59);
  EXPECT_EQ(time.dh(), 58);
  EXPECT_EQ(time.dl(), 99);
}

TEST_F(DosTest, PlainDosForTheMultitaskerTests) {
  Registers version = Ax(0x3001);
  EXPECT_NE(Call(version).al(), 20);  // not OS/2
  Registers desqview = Ax(0x2B01);
  desqview.cx = 0x4445;
  desqview.dx = 0x5351;
  EXPECT_EQ(Call(desqview).al(), 0xFF);  // no DESQview, and no date set
}

TEST_F(DosTest, MemoryResizeAlwaysFits) {
  Registers resize = Ax(0x4A00);
  resize.carry = true;
  EXPECT_FALSE(Call(resize).carry);
}

TEST_F(DosTest, CurrentDirectoryRoundTrip) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("dos_cwd_test." + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Sub");
  Registers get = Call(Ax(0x4700));
  EXPECT_FALSE(get.carry);
  EXPECT_EQ(get.buffer, before.string());

  Registers change = Ax(0x3B00);
  const std::string sub = (dir / "SUB").string();  // DOS names match in any case
  change.buffer = sub;
  EXPECT_FALSE(Call(change).carry);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir / "Sub"));

  Registers missing = Ax(0x3B00);
  const std::string nowhere = (dir / "nowhere").string();
  missing.buffer = nowhere;
  Registers failed = Call(missing);
  EXPECT_TRUE(failed.carry);
  EXPECT_EQ(failed.ax, 3);

  Registers back = Ax(0x3B00);
  back.buffer = get.buffer;
  EXPECT_FALSE(Call(back).carry);
  EXPECT_EQ(std::filesystem::current_path(), before);
  std::filesystem::remove_all(dir);
}

// The directory calls answer through the Directories they were given.
TEST(DosFunctions, DirectoryCallsGoThroughTheirInterface) {
  struct Scripted final : Directories {
    uint16_t error = 0;
    std::vector<std::string> changes;
    uint16_t GetCurrent(std::string* path) override {
      if (error == 0) *path = "/board/node1";
      return error;
    }
    bool SetCurrent(const std::string& path) override {
      changes.push_back(path);
      return error == 0;
    }
  } directories;
  FakeKeyboard keyboard;
  FakeClock clock;
  FakeRunner runner;
  RecordingWaiter waiter;
  Idle idle{waiter};
  DosFunctions dos{keyboard, clock, runner, idle, directories};

  Registers get = Ax(0x4700);
  dos.Call(get);
  EXPECT_FALSE(get.carry);
  EXPECT_EQ(get.buffer, "/board/node1");
  Registers change = Ax(0x3B00);
  change.buffer = "/nowhere/at/all";
  dos.Call(change);
  EXPECT_FALSE(change.carry);
  EXPECT_EQ(directories.changes, (std::vector<std::string>{"/nowhere/at/all"}));

  directories.error = 5;  // access denied
  Registers failed_get = Ax(0x4700);
  dos.Call(failed_get);
  EXPECT_TRUE(failed_get.carry);
  EXPECT_EQ(failed_get.ax, 5);
  Registers failed_change = Ax(0x3B00);
  failed_change.buffer = "/x";
  dos.Call(failed_change);
  EXPECT_TRUE(failed_change.carry);
  EXPECT_EQ(failed_change.ax, 3);  // path not found
}

TEST_F(DosTest, ExecuteRunsTheShellWithDashC) {
  setenv("COMSPEC", "/bin/bash", 1);
  Registers exec = Ax(0x4B00);
  exec.parameters = "/C echo hi there";
  EXPECT_FALSE(Call(exec).carry);
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(runner_.runs[0].program, "/bin/bash");
  EXPECT_EQ(runner_.runs[0].arguments, (std::vector<std::string>{"-c", "echo hi there"}));

  runner_.result = 3;
  Call(exec);
  EXPECT_EQ(Call(Ax(0x4D00)).ax, 3);

  runner_.result.reset();
  Registers failed = Call(exec);
  EXPECT_TRUE(failed.carry);
  EXPECT_EQ(failed.ax, 2);
  unsetenv("COMSPEC");
}

TEST(DosProgram, ShellChoiceAndCommandTail) {
  struct Case {
    const char* comspec;
    const char* shell;
    std::string path;
    std::string tail;
    std::string program;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"/bin/dash", "/bin/zsh", "", "", "/bin/dash", {}},
      {nullptr, "/bin/zsh", "", "", "/bin/zsh", {}},
      {"", nullptr, "", "", "/bin/sh", {}},
      {nullptr, nullptr, "", "/c  ls -l", "/bin/sh", {"-c", "ls -l"}},
      {nullptr, nullptr, "/usr/bin/env", "a  b", "/usr/bin/env", {"a", "b"}},
      {nullptr, nullptr, "", "   ", "/bin/sh", {}},
  };
  for (const Case& c : cases) {
    if (c.comspec)
      setenv("COMSPEC", c.comspec, 1);
    else
      unsetenv("COMSPEC");
    if (c.shell)
      setenv("SHELL", c.shell, 1);
    else
      unsetenv("SHELL");
    std::string program;
    std::vector<std::string> arguments;
    DosFunctions::ProgramFor(c.path, c.tail, &program, &arguments);
    EXPECT_EQ(program, c.program) << c.tail;
    EXPECT_EQ(arguments, c.arguments) << c.tail;
  }
  unsetenv("COMSPEC");
}

TEST(Idle, WaitsOnlyAfterARunOfEmptyPolls) {
  RecordingWaiter waiter;
  Idle idle(waiter);
  int prepared = 0;
  int woken = 0;
  idle.AddSource(
      [&](WaitList& list) {
        ++prepared;
        list.Watch(7);
        list.Watch(9, WaitList::kReadable | WaitList::kWritable);
      },
      [&] { ++woken; });
  for (int i = 0; i < Idle::kEmptyRun; ++i) idle.Poll(false);
  EXPECT_TRUE(waiter.waits.empty());
  EXPECT_EQ(prepared, 0);  // a poll that does not wait does nothing else
  idle.Poll(false);
  idle.Poll(false);
  ASSERT_EQ(waiter.waits.size(), 2u);
  EXPECT_EQ(waiter.waits[0], (std::vector<int>{7, 9, -1 - 9}));
  EXPECT_EQ(waiter.milliseconds[0], Idle::kLongestWait);  // no deadline: the cap
  EXPECT_EQ(prepared, 2);
  EXPECT_EQ(woken, 2);
  idle.Poll(true);  // a byte came: busy again
  idle.Poll(false);
  EXPECT_EQ(waiter.waits.size(), 2u);
}

int door_deadline_milliseconds = -1;
int DoorDeadlineForTest() {
  return door_deadline_milliseconds;
}

TEST(Idle, WaitsUntilTheNearestDeadline) {
  struct Case {
    int source;  // a source's deadline, -1 none
    int door;    // the door's, -1 none
    int expected;
  };
  const Case cases[] = {
      {-1, -1, Idle::kLongestWait},         // nothing to do: the cap, in case the clock is set
      {-1, 59'010, 59'010},                 // the door's next minute
      {250, 59'010, 250},                   // a line's stall time comes first
      {-1, 3'600'000, Idle::kLongestWait},  // never longer than the cap
      {0, 59'010, 0},                       // input taken in already: only a look
  };
  SetDoorDeadline(DoorDeadlineForTest);
  for (const Case& c : cases) {
    RecordingWaiter waiter;
    Idle idle(waiter);
    idle.AddSource([&](WaitList& list) { list.Deadline(c.source); });
    door_deadline_milliseconds = c.door;
    idle.Wait();
    ASSERT_EQ(waiter.milliseconds.size(), 1u);
    EXPECT_EQ(waiter.milliseconds[0], c.expected) << c.source << " " << c.door;
  }
  SetDoorDeadline(nullptr);
}

TEST(Idle, AFloodOfBytesStillLetsTheWaitsWorkRun) {
  RecordingWaiter waiter;
  Idle idle(waiter);
  int prepared = 0;
  idle.AddSource([&](WaitList&) { ++prepared; });
  for (int i = 0; i < Idle::kBusyRun - 1; ++i) idle.Poll(true);
  EXPECT_EQ(prepared, 0);
  idle.Poll(true);
  ASSERT_EQ(waiter.milliseconds.size(), 1u);
  EXPECT_EQ(waiter.milliseconds[0], 0);  // it looks, it does not sleep
  EXPECT_EQ(prepared, 1);
}

// The FOSSIL driver over a caller on a socketpair.
class FossilDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_ = fds[0];
    caller_ = fds[1];
    setenv("FOSSIL_COM2", ("fd:" + std::to_string(door_)).c_str(), 1);
    setenv("FOSSIL_COM3", "fd:987", 1);
    driver_.SetOpenObserver([this](int port, line::Line* opened, const std::string& error) {
      opened_.push_back(port);
      if (!opened) errors_.push_back(error);
    });
  }
  void TearDown() override {
    unsetenv("FOSSIL_COM2");
    unsetenv("FOSSIL_COM3");
    close(door_);
    if (caller_ >= 0) close(caller_);
  }
  Registers Call(uint8_t ah, uint8_t al = 0, uint16_t port = 1) {
    Registers regs;
    regs.set_ah(ah);
    regs.set_al(al);
    regs.dx = port;
    driver_.Call(regs);
    return regs;
  }
  std::string Received() { return rt::testing::ReadAvailable(caller_); }

  int door_ = -1;
  int caller_ = -1;
  RecordingWaiter waiter_;
  Idle idle_{waiter_};
  FossilDriver driver_{idle_};
  std::vector<int> opened_;
  std::vector<std::string> errors_;
};

TEST_F(FossilDriverTest, SignatureOnlyForAPortThatOpens) {
  EXPECT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  EXPECT_NE(Call(0x04, 0, 2).ax, FossilDriver::kSignature);  // fd:987 is not open
  EXPECT_NE(Call(0x04, 0, 9).ax, FossilDriver::kSignature);  // there is no COM10
  EXPECT_EQ(opened_, (std::vector<int>{1, 2}));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("COM3: fd:987"), std::string::npos) << errors_[0];
  EXPECT_EQ(FossilDriver::PortSetting(8), "/dev/ttyS8");
}

TEST_F(FossilDriverTest, BlockWriteQueuesTheBlockAsItsBytes) {
  const Registers init = Call(0x04);
  ASSERT_EQ(init.ax, FossilDriver::kSignature);
  EXPECT_GE(init.bl(), 0x19);  // the block write is known
  Call(0x01, '<');
  const std::string block = "a block\xff\x00 of bytes";
  Registers regs;
  regs.set_ah(0x19);
  regs.cx = uint16_t(block.size());
  regs.dx = 1;
  regs.block = reinterpret_cast<const uint8_t*>(block.data());
  driver_.Call(regs);
  EXPECT_EQ(regs.ax, block.size());
  Call(0x01, '>');
  EXPECT_EQ(Received(), "");  // buffered, as single bytes are
  Call(0x08);
  EXPECT_EQ(Received(), "<" + block + ">");
  Registers nothing;  // no block given: nothing taken
  nothing.set_ah(0x19);
  nothing.cx = 5;
  nothing.dx = 1;
  driver_.Call(nothing);
  EXPECT_EQ(nothing.ax, 0);
  Registers closed = regs;  // a port that is not open takes nothing either
  closed.ax = 0x1900;
  closed.dx = 2;
  driver_.Call(closed);
  EXPECT_EQ(closed.ax, 0);
}

TEST_F(FossilDriverTest, BytesBothWaysWithOutputBuffered) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);
  Call(0x01, 'h');
  Call(0x01, 'i');
  Registers status = Call(0x03);
  EXPECT_NE(status.al() & 0x80, 0);  // carrier
  EXPECT_EQ(Received(), "");         // status asks leave the output buffered
  ASSERT_EQ(write(caller_, "\xffz", 2), 2);
  EXPECT_EQ(Call(0x0C).ax, 0x00FF);  // peek keeps the byte and sends nothing
  EXPECT_EQ(Received(), "");
  EXPECT_EQ(Call(0x02).ax, 0x00FF);
  EXPECT_EQ(Call(0x02).al(), 'z');
  Call(0x01, '!');
  Call(0x08);
  EXPECT_EQ(Received(), "hi!");
  Call(0x01, '.');
  Call(0x05);  // deinit sends the rest
  EXPECT_EQ(Received(), ".");
  EXPECT_EQ(Call(0x0C).ax, 0xFFFF);  // an uninitialised port has nothing
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
}

// Transmit answers the modem status as the last status request found it,
// without asking the line again.
TEST_F(FossilDriverTest, TransmitAnswersTheLastStatus) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  EXPECT_NE(Call(0x03).al() & 0x80, 0);
  EXPECT_NE(Call(0x01, 'a').al() & 0x80, 0);
  close(caller_);
  caller_ = -1;
  Call(0x08);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  EXPECT_EQ(Call(0x01, 'b').al() & 0x80, 0);
}

// Flush output with a bound in CX: what the caller takes goes out and the
// call holds; output the caller never takes is dropped once the bound has
// passed, and the carrier with it, so the door's end waits no longer.
TEST_F(FossilDriverTest, ABoundedFlushSendsWhatGoesAndDropsTheRest) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  Call(0x01, 'o');
  Call(0x01, 'k');
  Registers bounded;
  bounded.set_ah(0x08);
  bounded.cx = 200;
  bounded.dx = 1;
  driver_.Call(bounded);
  EXPECT_EQ(Received(), "ok");
  EXPECT_NE(Call(0x03).al() & 0x80, 0);

  // More than the socket holds (within the line's queue), and the caller
  // reads none of it.
  const std::string flood(line::kMaxQueuedOutput / 2, 'x');
  for (std::size_t at = 0; at < flood.size(); at += 0xFFFF) {
    Registers block;
    block.set_ah(0x19);
    block.dx = 1;
    block.cx = uint16_t(std::min<std::size_t>(0xFFFF, flood.size() - at));
    block.block = reinterpret_cast<const uint8_t*>(flood.data() + at);
    driver_.Call(block);
  }
  bounded.set_ah(0x08);
  bounded.cx = 10;
  driver_.Call(bounded);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  Call(0x08);  // nothing is left to wait for
  EXPECT_LT(Received().size(), flood.size());
}

TEST_F(FossilDriverTest, PortsWithoutALineAnswerEmpty) {
  EXPECT_EQ(Call(0x0C, 0, 4).ax, 0xFFFF);
  EXPECT_EQ(Call(0x03, 0, 4).al() & 0x80, 0);
  EXPECT_EQ(Call(0x02, 0, 4).ah(), 0x80);  // receive gives up at once
}

TEST_F(FossilDriverTest, DtrOffDropsTheCallerAndCarrier) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  Call(0x06, 0);
  Call(0x06, 1);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  char c;
  EXPECT_EQ(read(caller_, &c, 1), 0);
}

TEST_F(FossilDriverTest, CallerHangingUpEndsCarrierAndReceive) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  close(caller_);
  caller_ = -1;
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  EXPECT_EQ(Call(0x02).ah(), 0x80);
}

// The line's terminal hung up before the line saw it: the carrier is gone at
// once, and stays gone, while the connection itself still holds.
TEST_F(FossilDriverTest, ADroppedCarrierEndsStatusAndReceive) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  EXPECT_NE(Call(0x03).al() & 0x80, 0);
  driver_.DropCarrier();
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
  EXPECT_EQ(Call(0x01, 'x').al() & 0x80, 0);  // transmit answers the last status
  EXPECT_EQ(Call(0x02).ah(), 0x80);           // receive gives up at once
  ASSERT_EQ(write(caller_, "k", 1), 1);
  EXPECT_EQ(Call(0x03).al() & 0x80, 0);
}

TEST_F(FossilDriverTest, EmptyPeeksIdleOnTheLine) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  idle_.AddSource([this](WaitList& list) { driver_.PrepareWait(list); });
  for (int i = 0; i <= Idle::kEmptyRun; ++i) Call(0x0C);
  ASSERT_EQ(waiter_.waits.size(), 1u);
  EXPECT_EQ(waiter_.waits[0], (std::vector<int>{door_}));
  EXPECT_EQ(waiter_.milliseconds[0], Idle::kLongestWait);
}

TEST_F(FossilDriverTest, OutputGoesOutWhereTheDoorWaitsNotOnAPoll) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  idle_.AddSource([this](WaitList& list) { driver_.PrepareWait(list); });
  Call(0x01, 'h');
  Call(0x01, 'i');
  for (int i = 0; i < Idle::kEmptyRun; ++i) {
    Call(0x0C);
    Call(0x03);
  }
  EXPECT_EQ(Received(), "");  // peeks and status requests send nothing
  Call(0x0C);                 // this one waits
  EXPECT_EQ(Received(), "hi");
}

// A receive that waits for its byte sends first what the caller is to
// answer: this caller answers only once the question has come.
TEST_F(FossilDriverTest, AReceiveThatWaitsSendsTheOutputFirst) {
  ASSERT_EQ(Call(0x04).ax, FossilDriver::kSignature);
  Call(0x01, '?');
  std::thread caller([this] {
    char question = 0;
    if (read(caller_, &question, 1) == 1 && question == '?') {
      EXPECT_EQ(write(caller_, "y", 1), 1);
    }
  });
  const Registers received = Call(0x02);
  caller.join();
  EXPECT_EQ(received.ah(), 0);
  EXPECT_EQ(received.al(), 'y');
}

TEST(ChildRunner, RunsWithTheTerminalHandedOver) {
  std::vector<std::string> steps;
  ChildRunner runner(ChildRunner::Handover{
      [] { return -1; },
      [&] { steps.push_back("release"); },
      [&] { steps.push_back("take back"); },
  });
  EXPECT_EQ(runner.Run("/bin/sh", {"-c", "exit 3"}), 3);
  EXPECT_EQ(steps, (std::vector<std::string>{"release", "take back"}));
  EXPECT_FALSE(runner.Run("/nonexistent/shell", {}));
  EXPECT_EQ(steps.size(), 4u);  // handed over and back even when it fails
}

TEST(ChildRunner, TheCallersLineIsNotInherited) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto line = line::OpenLine("fd:" + std::to_string(fds[0]), nullptr);
  ASSERT_TRUE(line);
  ChildRunner runner(ChildRunner::Handover{});
  std::string probe = "test -e /proc/self/fd/" + std::to_string(fds[0]);
  EXPECT_EQ(runner.Run("/bin/sh", {"-c", probe}), 1);
  // Without a terminal every standard file is /dev/null.
  const std::string all_null =
      "for f in 0 1 2; do [ \"$(readlink /proc/$$/fd/$f)\" = /dev/null ] || exit 1; done";
  EXPECT_EQ(runner.Run("/bin/sh", {"-c", all_null}), 0);
  line.reset();
  close(fds[0]);
  close(fds[1]);
}

TEST(LinuxClock, HundredthsAndFieldsInRange) {
  LinuxClock clock;
  LocalTime t = clock.Now();
  EXPECT_GE(t.year, 2000);
  EXPECT_LE(t.hundredths, 99);
  EXPECT_LE(t.second, 59);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

// Run by ctest under faketime (see CMakeLists.txt): the clock reads the
// faked date.
TEST(LinuxClock, FollowsFaketime) {
  const char* expected = std::getenv("RUMOUR_EXPECT_FAKED_DATE");
  if (expected == nullptr) GTEST_SKIP() << "runs under faketime only";
  LinuxClock clock;
  LocalTime t = clock.Now();
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  EXPECT_EQ(std::string(date), expected);
}

}  // namespace
}  // namespace pc
