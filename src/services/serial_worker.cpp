#include "services/serial_worker.h"

SerialWorker::SerialWorker()
{
    // One thread: jobs run strictly in submission order. Keep it alive: the database
    // connection it uses stays open for the program's life.
    _pool.setMaxThreadCount(1);
    _pool.setExpiryTimeout(-1);
}

SerialWorker::~SerialWorker()
{
    _pool.waitForDone();
}

void SerialWorker::drain()
{
    _pool.waitForDone();
}
