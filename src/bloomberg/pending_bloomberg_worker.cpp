// pending_bloomberg_worker.cpp: stand-in until start_bbg_worker starts the
// worker thread: a client whose requests wait in `sent`. Delete this file
// when the real start_bbg_worker lands.
#include "bloomberg/bloomberg_worker.h"
#include "platform/stand_in_log.h"

std::shared_ptr<BloombergClient> start_bbg_worker(RepaintHandle) {
    note_stand_in_call("start_bbg_worker");
    return std::make_shared<BloombergClient>();
}
