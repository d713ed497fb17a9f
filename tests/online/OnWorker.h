#pragma once
// Blocking downloads serve worker threads only: the online tests run them on a
// thread of their own and check the outcome on the test's thread.

#include <exception>
#include <thread>
#include <type_traits>

namespace onlinetest {

template <class F> auto onWorker(F step) -> std::invoke_result_t<F>
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
        std::thread worker([&] {
            try {
                step();
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::invoke_result_t<F> result{};
        std::thread worker([&] {
            try {
                result = step();
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        if (error)
            std::rethrow_exception(error);
        return result;
    }
}

} // namespace onlinetest
