/*
 * Helpers for tests: a scratch folder that lives as long as its object, shell commands, whole-file
 * reads and writes, and repeatable filler bytes. Failures come back as return values or an empty
 * path.
 */
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>

namespace testsupport {

TempDir::TempDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/davensil-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

int Run(const std::string& command) {
    const int rc = std::system(command.c_str());
    if (rc == -1) return -1;
    // A shell that exits with 3 gives 3; one ended by a signal gives -1.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string RunOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveTool(const std::string& name) { return Run("command -v '" + name + "' >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

bool WriteFile(const std::string& path, const std::string& data) {
    return WriteFile(path, std::vector<uint8_t>(data.begin(), data.end()));
}

// The standard fixes mt19937's sequence, so equal seeds give equal bytes; each draw keeps its low
// 8 bits.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

std::string SourceDir() {
    const char* s = std::getenv("DAVENSIL_SOURCE_DIR");
    // The environment, when set, wins over the compiled-in path.
    return s ? s : DAVENSIL_SOURCE_DIR;
}

}  // namespace testsupport
