// The window's curve measurement calls the double-precision pow, which a
// build on a newer system binds to glibc 2.29's version of it; the loader
// would then refuse TarnComp.clap on the older systems every plug-in binary
// of the project loads on. The link wraps pow (-Wl,--wrap=pow) and sends it
// here, to the version the architecture first had, which every glibc keeps.
// Only the drawn curve uses it; no audio path calls pow.
#if defined(__x86_64__)
#define TARNCOMP_FIRST_POW "pow@GLIBC_2.2.5"
#elif defined(__aarch64__)
#define TARNCOMP_FIRST_POW "pow@GLIBC_2.17"
#elif defined(__arm__)
#define TARNCOMP_FIRST_POW "pow@GLIBC_2.4"
#else
#error "the first glibc version of pow is not known for this architecture"
#endif

extern "C" double tarncompFirstPow(double base, double exponent);
__asm__(".symver tarncompFirstPow, " TARNCOMP_FIRST_POW);

extern "C" double __wrap_pow(double base, double exponent) {
    return tarncompFirstPow(base, exponent);
}
