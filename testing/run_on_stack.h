#pragma once
// Runs a test step on a thread of a given stack size, so that a test can show
// that deep input is refused (or handled without recursion) well inside a
// small stack instead of overflowing the main thread's large one.
#include <gtest/gtest.h>
#include <pthread.h>

#include <exception>
#include <functional>

namespace testing_support {

// Runs `action` on a new thread with a stack of `size` bytes and rethrows
// what it throws.
inline void RunOnStack(std::size_t size, const std::function<void()>& action) {
    struct TJob {
        const std::function<void()>* Action;
        std::exception_ptr Failure;
    } job{&action, nullptr};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            auto* j = static_cast<TJob*>(argument);
            try {
                (*j->Action)();
            } catch (...) {
                j->Failure = std::current_exception();
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
    if (job.Failure) std::rethrow_exception(job.Failure);
}

}  // namespace testing_support
