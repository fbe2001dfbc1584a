#include "door/screen_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/output.h"
#include "runtime/dos_error.h"
#include "runtime/dos_path.h"
#include "runtime/error_log.h"
#include "runtime/file_io.h"
#include "runtime/text_file.h"

namespace door {

void ShowAnsiFile(std::string_view name) {
  // Only a regular file is shown: a FIFO or a device there is no screen.
  const std::string path = rt::ResolveDosPath(name);
  const rt::OpenedFile opened = rt::OpenInputFile(path, O_RDONLY);
  std::FILE* file = opened.ok() ? fdopen(opened.fd, "rb") : nullptr;
  if (file == nullptr) {
    if (opened.ok()) close(opened.fd);
    rt::LogError("no screen file to show: " +
                 rt::FileFailure(path, opened.error ? opened.error : rt::kInsufficientMemory,
                                 opened.os_error));
    return;
  }
  // Whole blocks go to SendWithoutWatch, which draws every character on its own just
  // as for one-character texts and looks at the carrier once a block; a
  // Ctrl-Z ends the file, as does a read error.
  char block[16384];
  for (;;) {
    const std::size_t length = std::fread(block, 1, sizeof block, file);
    if (length == 0) break;
    const std::string_view text(block, length);
    const std::size_t end = text.find(rt::kCtrlZ);
    SendWithoutWatch(text.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  std::fclose(file);
}

}  // namespace door
