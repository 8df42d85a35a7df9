// Windows ICO files from a folder of square PNG images. Uses util/ only: knows nothing of the tool,
// and reaches files only through the FileAccess it is handed.
#pragma once

#include <string>

#include "util/error.h"
#include "util/file_access.h"

namespace vk::ico {

// Writes the icon made from icon_16x16.png ... icon_256x256.png in sourceDir (empty: the working
// directory) to outputFile, creating its folder when missing. The file is replaced in one step,
// only after every image was read and encoded; on success prints the green confirmation line.
Status GenerateIcon(const std::string& sourceDir, const std::string& outputFile, const FileAccess& files);

}  // namespace vk::ico
