// The arithmetic floor of one pass of exact inference: every cluster state
// of every observation made once, as the product of its table entry, its
// node's evidence and one message (the least a junction tree's collect
// pass does per state), over blocks of 256 observations held fastest.
// Prints the nanoseconds per state and observation, the best of `reps`.
// Usage: tree_floor STATES [reps]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    long S = argc > 1 ? atol(argv[1]) : 1000;
    int reps = argc > 2 ? atoi(argv[2]) : 5;
    const int B = 256, K = 3;
    long M = S / K + 1;
    std::vector<double> psi(S), ev(K * B), msg(M * B), table(S * B);
    std::vector<int> map(S);
    srand(1);
    for (long e = 0; e < S; e++) {
        psi[e] = 0.1 + rand() / (double)RAND_MAX;
        map[e] = (int)(e / K);
    }
    for (auto& v : ev) v = rand() / (double)RAND_MAX;
    for (auto& v : msg) v = rand() / (double)RAND_MAX;
    // enough blocks for a tenth of a second
    long blocks = 1 + (long)(1e8 / ((double)S * B));
    double best = 1e300, sink = 0;
    for (int r = 0; r < reps; r++) {
        auto t0 = std::chrono::steady_clock::now();
        for (long k = 0; k < blocks; k++) {
            for (long e = 0; e < S; e++) {
                double p = psi[e];
                const double* x = &ev[(e % K) * B];
                const double* m = &msg[(long)map[e] * B];
                double* out = &table[e * B];
                for (int b = 0; b < B; b++) out[b] = p * x[b] * m[b];
            }
            sink += table[(k % S) * B];
        }
        double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (t < best) best = t;
    }
    printf("tree_floor_ns_per_state=%.6g sink=%g\n", best / ((double)blocks * S * B) * 1e9, sink);
    return 0;
}
