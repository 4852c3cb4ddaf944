// The Windows entry point: the library keeps no global state, so there is
// nothing to set up or tear down.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;
}
