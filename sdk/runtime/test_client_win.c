/* A native client library for the stand-in's Windows tests: what @vorkantel/native's clients export. */
__declspec(dllexport) const char* vorkantel_client_info(void) { return "test client for Zo\xc3\xab"; }
