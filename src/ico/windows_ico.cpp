/*
 * Serialises icon frames into the bytes of an ICO file. WindowsIco::AsBytes sorts the frames,
 * writes the directory and one entry per frame with a running offset, then appends the data. The
 * structs are written field by field, so the order of the AppendField calls is the file layout.
 */
#include "ico/windows_ico.h"

#include <algorithm>

namespace vk::ico {

namespace {

// These must match what the AsBytes methods write: 3 * 2 = 6 bytes, and 4 * 1 + 2 * 2 + 2 * 4 =
// 16.
constexpr uint32_t kIcondirSize = 6;
constexpr uint32_t kEntrySize = 16;

}  // namespace

Bytes ICONDIR::AsBytes() const {
  Bytes out;
  AppendField(out, Reserved);
  AppendField(out, Type);
  AppendField(out, Count);
  return out;
}

Bytes ICONDIRENTRY::AsBytes() const {
  Bytes out;
  AppendField(out, Width);
  AppendField(out, Height);
  AppendField(out, PaletteCount);
  AppendField(out, Reserved);
  AppendField(out, ColorPlanes);
  AppendField(out, BitsPerPixel);
  AppendField(out, Size);
  AppendField(out, Offset);
  return out;
}

ICONDIRENTRY IcoFrame::ToIcondirEntry(uint32_t offset) const {
  ICONDIRENTRY entry;
  // The field is one byte and ends at 255, so 256 is written as 0 while 48 stays 48.
  entry.Width = size >= 256 ? 0 : static_cast<uint8_t>(size);
  entry.Height = entry.Width;
  entry.Size = static_cast<uint32_t>(data.size());
  entry.Offset = offset;
  return entry;
}

bool BySize(const IcoFrame& a, const IcoFrame& b) { return a.size > b.size; }

Bytes WindowsIco::AsBytes() const {
  // Sorting pointers leaves Frames in its own order and copies no image data.
  std::vector<const IcoFrame*> frames;
  for (const IcoFrame& frame : Frames) frames.push_back(&frame);
  // Stable, so frames of equal size keep the order they were added in.
  std::stable_sort(frames.begin(), frames.end(),
                   [](const IcoFrame* a, const IcoFrame* b) { return BySize(*a, *b); });

  ICONDIR dir;
  dir.Count = static_cast<uint16_t>(frames.size());
  Bytes out = dir.AsBytes();
  // The data begins after the last entry: with five frames at 6 + 16 * 5 = 86.
  uint32_t offset = kIcondirSize + kEntrySize * static_cast<uint32_t>(frames.size());
  for (const IcoFrame* frame : frames) {
    Bytes entry = frame->ToIcondirEntry(offset).AsBytes();
    out.insert(out.end(), entry.begin(), entry.end());
    offset += static_cast<uint32_t>(frame->data.size());
  }
  // Must walk the same order as the loop above, or the offsets would point at other frames' data.
  for (const IcoFrame* frame : frames) out.insert(out.end(), frame->data.begin(), frame->data.end());
  return out;
}

}  // namespace vk::ico
