// The lowest floor of the Wine benchmarks' launch: an exe that does nothing (start to exit).
int main() {
    return 0;
}
