// Holds the result store's dataMutex for one scope (a QMutexLocker), and tells ThreadSanitizer
// the ordering the mutex gives: Qt is not built with it, so it cannot see its own mutex's.
#pragma once

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

class DataLock {
public:
    explicit DataLock(QMutex* mutex)
        : m_mutex(mutex)
    {
        m_mutex->lock();
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(m_mutex);
#endif
    }
    ~DataLock()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(m_mutex);
#endif
        m_mutex->unlock();
    }
    DataLock(const DataLock&) = delete;
    DataLock& operator=(const DataLock&) = delete;

private:
    QMutex* m_mutex;
};
