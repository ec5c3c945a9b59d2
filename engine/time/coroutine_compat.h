#pragma once
// GCC 12 has <coroutine>; the browser toolchain's libc++ has only <experimental/coroutine>.
#if __has_include(<coroutine>)
#include <coroutine>
namespace skylatch::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace skylatch::coro
#else
#include <experimental/coroutine>
namespace skylatch::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace skylatch::coro
#endif
