// Writes the JSON Schema of vorkantel.conf.json that the SDK packages ship, from the tool's own
// configuration decoder: vk_config_schema <output file>.
#include <cstdio>

#include "os/fs.h"
#include "project/config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vk_config_schema <output file>\n");
    return 2;
  }
  if (vk::Status st = vk::WriteFileAtomic(argv[1], vk::ConfigSchemaText()); !st) {
    std::fprintf(stderr, "%s\n", st.error().Message().c_str());
    return 1;
  }
  return 0;
}
