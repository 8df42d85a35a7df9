// The entry points of an application's native client library, loaded by the runtime at start.
#pragma once

#if defined(_WIN32)
#define VORKANTEL_CLIENT_EXPORT __declspec(dllexport)
#else
#define VORKANTEL_CLIENT_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// One line describing the library; the runtime hands it to the main process as
// VORKANTEL_NATIVE_INFO. The text must stay valid while the library is loaded.
VORKANTEL_CLIENT_EXPORT const char* vorkantel_client_info(void);

#ifdef __cplusplus
}
#endif
