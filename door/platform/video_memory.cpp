/*
 * Owns the single video memory and mode, handed out as modifiable references.
 */
#include "door/platform/video_memory.h"

namespace pc {

namespace {
VideoMemory video;
VideoMode mode;
}  // namespace

VideoMemory& Video() {
  return video;
}
VideoMode& Mode() {
  return mode;
}

}  // namespace pc
