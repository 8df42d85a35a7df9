// Application icons: a Windows ICO from a folder of square PNG images, or every platform's icons
// from one large image. Uses util/ only: knows nothing of the tool,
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

// For a failure of GenerateIcon(sourceDir, ...) because the folder or one of its images is
// missing: the line that names the folder read, the five files it needs and the one-image form.
// Empty for every other failure.
std::string MissingSourcesHint(const std::string& sourceDir, const Error& failure, const FileAccess& files);

// Makes every platform's icons from the square PNG at imagePath (at least 1024 pixels) in
// outputFolder, created when missing: app.ico, app.icns and icons/<n>x<n>.png for the Linux
// sizes. Everything is encoded and written under temporary names first and put in place only
// when all of it was written, so a failure changes none of the outputs. On success prints one
// green line per output.
Status GenerateIconsFromImage(const std::string& imagePath, const std::string& outputFolder, const FileAccess& files);

}  // namespace vk::ico
