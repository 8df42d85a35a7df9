// The application's native client library: the runtime loads it at start and passes what
// vorkantel_client_info reports to the main process.
#include <string>

#include <google/protobuf/stubs/common.h>
#include <vorkantel/client.h>

#include "greeting.pb.h"

const char* vorkantel_client_info(void) {
  static const std::string info = [] {
    hello::Greeting greeting;
    greeting.set_text("Hello from C++");
    greeting.set_count(2);
    greeting.add_tags("native");
    std::string wire;
    greeting.SerializeToString(&wire);
    return "libvorkantel_client serialized hello.Greeting to " + std::to_string(wire.size()) +
           " bytes with protobuf " + google::protobuf::internal::VersionString(GOOGLE_PROTOBUF_VERSION);
  }();
  return info.c_str();
}
