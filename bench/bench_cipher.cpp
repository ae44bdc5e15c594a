// Throughput of the cipher wrappers next to OpenSSL's DES on the same
// machine, and next to the engine's own table path (the engine before it
// enciphered bitsliced; it is still what takes the blocks that do not fill
// enough of a batch). Each wrapper call sets its key up afresh, as the
// container job does once per block of file data, so the OpenSSL and table
// runs set their key per call as well.

#include "benchsupport.h"
#include "descipher.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#ifdef TOLVA_HAVE_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif

namespace {

std::vector<char> Data(size_t n)
{
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>(i * 131 + 7);
    return v;
}

void Ours(benchmark::State &state, const char *key)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<char> in = Data(n);
    std::vector<char> out(n);
    for (auto _ : state) {
        EncryptBuffer(in.data(), out.data(), static_cast<int>(n), key);
        // DoNotOptimize and ClobberMemory make the writes to out count as used, so the compiler
        // cannot drop the call even though nothing ever reads the result.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Setting the processed bytes makes the library report a bytes_per_second counter, which
    // Collector reads. For example, 1000 iterations of 32768 bytes in 0.1 s gives 327.68 MB/s.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Single(benchmark::State &state)
{
    Ours(state, "Vrl.Data");
}

void BM_Triple(benchmark::State &state)
{
    Ours(state, "Vrl.FieldKey");
}

// Each registration runs twice, as BM_Single/1024 and BM_Single/32768. PrintComparison looks
// results up by exactly these names.
BENCHMARK(BM_Single)->Arg(1024)->Arg(32768);
BENCHMARK(BM_Triple)->Arg(1024)->Arg(32768);

// What EncryptBuffer does, on a fresh engine held to one kernel.
void KernelCall(DesCipher::Kernel kernel, const char *in, char *out, size_t n, const char *key)
{
    // A new engine is built for every call, so construction and key setup fall inside each timing.
    // Note that Encrypt takes the output before the input, the other way round from EncryptBuffer.
    DesCipher engine;
    engine.UseKernel(kernel);
    engine.Encrypt(out, in, static_cast<uint32_t>(n), key);
}

void Table(benchmark::State &state, const char *key)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<char> in = Data(n);
    std::vector<char> out(n);
    for (auto _ : state) {
        KernelCall(DesCipher::Kernel::Table, in.data(), out.data(), n, key);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_TableSingle(benchmark::State &state)
{
    Table(state, "Vrl.Data");
}

void BM_TableTriple(benchmark::State &state)
{
    Table(state, "Vrl.FieldKey");
}

BENCHMARK(BM_TableSingle)->Arg(1024)->Arg(32768);
BENCHMARK(BM_TableTriple)->Arg(1024)->Arg(32768);

#ifdef TOLVA_HAVE_OPENSSL
void OpenSsl(benchmark::State &state, const EVP_CIPHER *cipher, const unsigned char *key)
{
    // The cipher is null when EVP_CIPHER_fetch failed in main. The run is then marked as an error,
    // Collector skips it, and the comparison prints "-" for OpenSSL.
    if (!cipher) {
        state.SkipWithError("DES not available in OpenSSL");
        return;
    }
    const size_t n = static_cast<size_t>(state.range(0));
    const std::vector<char> in = Data(n);
    // The output buffer has 16 bytes of headroom beyond n for whatever the cipher context writes
    // past the input length.
    std::vector<unsigned char> out(n + 16);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int outLen = 0;
        // The context is set up with the key on every iteration, so key scheduling is timed as in
        // the other runs. ECB takes no IV, hence the null.
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nullptr);
        // With padding off, the Update call handles whole 8-byte blocks only. Both buffer sizes
        // are multiples of 8, so its byte count matches the other runs.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &outLen,
                          reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Both OpenSSL runs share this 16-byte buffer: the 12 key characters followed by four zero bytes
// to fill the length DES-EDE takes.
const unsigned char kKey16[16] = {'V', 'r', 'l', '.', 'F', 'i', 'e', 'l',
                                  'd', 'K', 'e', 'y', 0,   0,   0,   0};

// These are fetched in main and freed at its end. Either stays null when its algorithm could not
// be fetched.
EVP_CIPHER *g_desEcb = nullptr;
EVP_CIPHER *g_desEde = nullptr;

void BM_OpenSslDesEcb(benchmark::State &state)
{
    OpenSsl(state, g_desEcb, kKey16);
}

void BM_OpenSslDesEde(benchmark::State &state)
{
    OpenSsl(state, g_desEde, kKey16);
}

BENCHMARK(BM_OpenSslDesEcb)->Arg(1024)->Arg(32768);
BENCHMARK(BM_OpenSslDesEde)->Arg(1024)->Arg(32768);
#endif

// Keeps each run's throughput for the closing comparison.
class Collector : public benchmark::ConsoleReporter
{
public:
    // The console output is printed first. Then each run's bytes_per_second is stored in decimal
    // MB/s under benchmark_name(), for example "BM_Single/1024". Runs with an error or without the
    // counter are left out, so Get returns 0 for them.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (!run.error_occurred && it != run.counters.end())
                m_mbPerSecond[run.benchmark_name()] = it->second.value / 1e6;
        }
    }

    void PrintComparison() const
    {
        // Only the wrapper runs are paired with OpenSSL here. The table-engine runs are set
        // against the wrapper later, by PrintKernelRows.
        std::printf("\n%-8s %-8s %12s %12s %8s\n", "mode", "buffer", "ours MB/s", "OpenSSL MB/s",
                    "ratio");
        const struct
        {
            const char *mode, *ours, *theirs;
        } pairs[] = {{"single", "BM_Single", "BM_OpenSslDesEcb"},
                     {"triple", "BM_Triple", "BM_OpenSslDesEde"}};
        for (const auto &p : pairs) {
            for (const char *size : {"1024", "32768"}) {
                const double ours = Get(std::string(p.ours) + "/" + size);
                const double theirs = Get(std::string(p.theirs) + "/" + size);
                // A value of 0 or less means no result was recorded for our run. The same holds
                // for theirs below, which then prints "-".
                if (ours <= 0)
                    continue; // filtered out
                if (theirs > 0)
                    std::printf("%-8s %-8s %12.1f %12.1f %8.2f\n", p.mode, size, ours, theirs,
                                ours / theirs);
                else
                    std::printf("%-8s %-8s %12.1f %12s %8s\n", p.mode, size, ours, "-", "-");
            }
        }
    }

private:
    // A missing name yields 0.0, which callers read as not run, since any recorded throughput is
    // positive.
    double Get(const std::string &name) const
    {
        const auto it = m_mbPerSecond.find(name);
        return it == m_mbPerSecond.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> m_mbPerSecond;
};

// Seconds of thread CPU time that calls of fn take, best of rounds, taken in
// turns with the rival so that a busy spell of the machine hits both.
struct Paired
{
    // After PairedTable or PairedRun divides by the call count, these hold seconds of thread CPU
    // time per call.
    double ours = 0;
    double theirs = 0;
};

// EncryptBuffer against the table engine on the same calls.
Paired PairedTable(const char *key, size_t n, int rounds)
{
    const std::vector<char> in = Data(n);
    std::vector<char> out(n);
    // The call count keeps the work at 4 MiB per measurement whatever n is: 32768 bytes gives 128
    // calls, 1024 bytes gives 4096.
    const int calls = int((4u << 20) / n); // 4 MiB per measurement
    const auto timed = [&](bool table) {
        // Thread CPU time leaves out spells when the thread is descheduled, which wall time would
        // count.
        const double t0 = bench::ThreadCpu();
        for (int i = 0; i < calls; ++i) {
            if (table)
                KernelCall(DesCipher::Kernel::Table, in.data(), out.data(), n, key);
            else
                EncryptBuffer(in.data(), out.data(), static_cast<int>(n), key);
            benchmark::DoNotOptimize(out.data());
        }
        return bench::ThreadCpu() - t0;
    };
    const std::vector<double> best = bench::BestOfAlternating(
        rounds, {[&] { return timed(false); }, [&] { return timed(true); }});
    // The results come back in the order the lambdas were given: index 0 is EncryptBuffer, index 1
    // is the table engine.
    return {best[0] / calls, best[1] / calls};
}

void PrintKernelRows()
{
    const struct
    {
        const char *work, *key;
        size_t n;
        // A target of 0 gives the 1 KiB row no goal to meet. The 32 KiB rows must reach 2.0 times
        // the table engine.
        double target;
    } rows[] = {
        {"EncryptBuffer, 8-byte key, 32 KiB buffers", "Vrl.Data", 32768, 2.0},
        {"EncryptBuffer, 8-byte key, 1 KiB buffers", "Vrl.Data", 1024, 0},
        {"EncryptBuffer, 12-byte key (triple), 32 KiB", "Vrl.FieldKey", 32768, 2.0},
    };
    for (const auto &row : rows) {
        const Paired p = PairedTable(row.key, row.n, 15);
        // MB/s is bytes per call divided by seconds per call, divided by 1e6. For example, 32768
        // bytes in 100 µs gives 327.7 MB/s.
        const double ours = double(row.n) / p.ours / 1e6;
        const double table = double(row.n) / p.theirs / 1e6;
        bench::TableRow(row.work, "the table engine (before)",
                        QStringLiteral("ours %1 MB/s; table engine %2 MB/s (thread CPU time)")
                            .arg(ours, 0, 'f', 1)
                            .arg(table, 0, 'f', 1),
                        p.theirs / p.ours, row.target);
    }
}

#ifdef TOLVA_HAVE_OPENSSL
Paired PairedRun(const char *key, const EVP_CIPHER *cipher, size_t n, int rounds)
{
    const std::vector<char> in = Data(n);
    std::vector<char> out(n);
    std::vector<unsigned char> sslOut(n + 16);
    // One context serves every call of every round. It is freed only after BestOfAlternating
    // returns, so no lambda may run after that.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const int calls = int((4u << 20) / n); // 4 MiB per measurement
    const auto ours = [&] {
        const double t0 = bench::ThreadCpu();
        for (int i = 0; i < calls; ++i) {
            EncryptBuffer(in.data(), out.data(), static_cast<int>(n), key);
            benchmark::DoNotOptimize(out.data());
        }
        return bench::ThreadCpu() - t0;
    };
    const auto theirs = [&] {
        const double t0 = bench::ThreadCpu();
        for (int i = 0; i < calls; ++i) {
            int outLen = 0;
            // OpenSSL always gets kKey16; the key argument goes only to EncryptBuffer. The key is
            // set up on each call, as EncryptBuffer sets up its own.
            EVP_EncryptInit_ex(ctx, cipher, nullptr, kKey16, nullptr);
            EVP_CIPHER_CTX_set_padding(ctx, 0);
            EVP_EncryptUpdate(ctx, sslOut.data(), &outLen,
                              reinterpret_cast<const unsigned char *>(in.data()),
                              static_cast<int>(n));
            benchmark::DoNotOptimize(sslOut.data());
        }
        return bench::ThreadCpu() - t0;
    };
    const std::vector<double> best = bench::BestOfAlternating(rounds, {ours, theirs});
    EVP_CIPHER_CTX_free(ctx);
    return {best[0] / calls, best[1] / calls};
}

void PrintTableRows()
{
    // The rows mix ECB and EDE, so if either cipher is missing, every row is skipped.
    if (!g_desEcb || !g_desEde) {
        std::fprintf(stderr, "bench_cipher: DES not available in OpenSSL, no table rows\n");
        return;
    }
    const struct
    {
        const char *work, *compared, *key;
        const EVP_CIPHER *cipher;
        size_t n;
        double target;
    } rows[] = {
        {"EncryptBuffer, 8-byte key, 32 KiB buffers", "OpenSSL DES-ECB", "Vrl.Data", g_desEcb,
         32768, 2.0},
        {"EncryptBuffer, 8-byte key, 1 KiB buffers", "OpenSSL DES-ECB", "Vrl.Data", g_desEcb, 1024,
         2.0},
        {"EncryptBuffer, 12-byte key (triple), 32 KiB", "OpenSSL DES-EDE", "Vrl.FieldKey", g_desEde,
         32768, 2.0},
        {"EncryptBuffer, 12-byte key (triple), 1 KiB", "OpenSSL DES-EDE", "Vrl.FieldKey", g_desEde,
         1024, 2.0},
    };
    for (const auto &row : rows) {
        // This always uses 15 rounds, a fixed count rather than the one the rounds setting gives
        // elsewhere.
        const Paired p = PairedRun(row.key, row.cipher, row.n, 15);
        const double ours = double(row.n) / p.ours / 1e6;
        const double theirs = double(row.n) / p.theirs / 1e6;
        bench::TableRow(row.work, row.compared,
                        QStringLiteral("ours %1 MB/s; OpenSSL %2 MB/s (thread CPU time)")
                            .arg(ours, 0, 'f', 1)
                            .arg(theirs, 0, 'f', 1),
                        p.theirs / p.ours, row.target);
    }
}
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef TOLVA_HAVE_OPENSSL
    // DES lives in the legacy provider from OpenSSL 3 on.
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // From OpenSSL 3, once any provider is loaded explicitly the default one is no longer loaded
    // on its own. It is loaded here so the algorithms it supplies stay available.
    OSSL_PROVIDER *fallback = OSSL_PROVIDER_load(nullptr, "default");
    // Fetches give null when the legacy provider is absent. The DES benchmarks then fail with an
    // error, and PrintTableRows prints no rows.
    g_desEcb = EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr);
    g_desEde = EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr);
#endif
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows. Any argument left over ends the program with status
    // 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The comparison can only print after every benchmark has run, since Collector fills its map
    // while they run. The kernel and table rows then take their own paired timings.
    reporter.PrintComparison();
    PrintKernelRows();
#ifdef TOLVA_HAVE_OPENSSL
    PrintTableRows();
#endif
    benchmark::Shutdown();
#ifdef TOLVA_HAVE_OPENSSL
    // Ciphers are freed before the providers that supply them are unloaded, and providers are
    // unloaded in the reverse of their loading order.
    EVP_CIPHER_free(g_desEcb);
    EVP_CIPHER_free(g_desEde);
    if (fallback)
        OSSL_PROVIDER_unload(fallback);
    if (legacy)
        OSSL_PROVIDER_unload(legacy);
#endif
    return 0;
}
