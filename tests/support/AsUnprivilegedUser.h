#pragma once
// Runs part of a test as the unprivileged user "nobody": root reads and writes every file
// whatever its mode, so a file the bench user may not read or replace is tried as that user.
#include "TestSupport.h"  // its printing of a QString comes before gtest

#include <QString>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user the test runs as in UnprivilegedUser::Run.
struct UnprivilegedUser {
    uid_t uid = 0;
    gid_t gid = 0;

    // Empty when a test can run as that user (it runs as root and the user exists), else why
    // not (the test skips with that reason).
    QString Unavailable()
    {
        if (::geteuid() != 0) return QStringLiteral("running as another user needs root");
        const passwd* p = ::getpwnam("nobody");
        if (!p) return QStringLiteral("there is no user \"nobody\"");
        uid = p->pw_uid;
        gid = p->pw_gid;
        return {};
    }

    // Runs body in a forked child as that user, without root's groups; its failures are
    // printed as it runs, and the test fails when it had any or did not end by itself.
    void Run(const std::function<void()>& body) const
    {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        const int partsBefore = result->total_part_count();
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << "fork failed";
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
            body();
            int failed = 0;
            for (int i = partsBefore; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
            std::fflush(nullptr);
            ::_exit(failed ? 1 : 0);  // no destructor of the parent's objects runs in the child
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the part run as nobody " << (!WIFEXITED(status)             ? "did not end by itself"
                                              : WEXITSTATUS(status) == 3 ? "could not become that user"
                                                                         : "failed (its failures are above)");
    }
};
