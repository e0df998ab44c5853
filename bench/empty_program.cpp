// The reference for start-up figures: a program of the same toolchain and
// standard library that does nothing.
int main() {
    return 0;
}
