// A private run directory for one test: SR_RUNDIR points at a fresh folder
// (removed again at the end), so the test meets no platformd and no files of
// other tests.
#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "sr_paths.h"

class private_rundir {
public:
    private_rundir()
    {
        char dir[] = "/tmp/sr-private-XXXXXX";
        if (mkdtemp(dir) == nullptr) {
            perror("mkdtemp");
            abort();
        }
        path_ = dir;
        setenv("SR_RUNDIR", dir, 1);
        sr_paths_reset();
    }
    ~private_rundir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    private_rundir(const private_rundir &) = delete;
    private_rundir &operator=(const private_rundir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};
