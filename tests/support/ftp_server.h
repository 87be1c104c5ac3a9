// The test FTP server (tests/fixtures/ftp_test_server.py over python3-pyftpdlib), started on
// 127.0.0.1 on a port the system picks, with a user and password, serving a folder; stopped
// by its process id when the object goes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

class FtpServer {
public:
    // Extra: "--throttle N", "--log FILE", "--hostile", "--refuse-listing NAME".
    FtpServer(const std::string& Root, const std::string& User, const std::string& Password,
              const std::vector<std::string>& Extra = {}) {
        if (access("/usr/bin/python3", X_OK) != 0) return;
        if (std::system("/usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null") != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const char* src = std::getenv("DAVENSIL_SOURCE_DIR");
        const std::string script = std::string(src ? src : DAVENSIL_SOURCE_DIR) + "/tests/fixtures/ftp_test_server.py";
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<std::string> a = {"/usr/bin/python3", script, Root, User, Password};
            a.insert(a.end(), Extra.begin(), Extra.end());
            std::vector<char*> argv;
            for (auto& s : a) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        FILE* f = fdopen(fds[0], "r");
        char line[128] = {};
        if (f && fgets(line, sizeof line, f) && std::sscanf(line, "PORT %d", &port_) != 1) port_ = 0;
        if (f) fclose(f);
    }
    ~FtpServer() { Stop(); }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool Ok() const { return port_ > 0; }
    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace testsupport
