// exit_order.cpp - libveskutil's static objects and exit hooks at process exit.
//
// Linked with the library.  Loads the custom environment file given as the argument, sets
// the custom installation path, registers function hooks and a clean-up object, and
// returns from main; the recorder prints how the library's objects are destroyed and the
// hooks print when they run.  Usage: lifecycle_exit_order CUSTOM_ENVIRONMENT_FILE
#include "recorder.h"

#include "tstr.h"
#include "veskutil.h"
#include "veskutilObjectManager.h"

#include <cstdlib>
#include <string>

namespace {

class Cleanup : public CVeskUtilCleanup {
public:
    ~Cleanup() override { lifecycle::say("cleanup object deleted"); }
    void cleanup(void* param) override
    {
        lifecycle::say(std::string("cleanup object: ") + static_cast<const char*>(param));
        CVeskUtilCleanup::cleanup(param);
    }
};

char gCleanupParam[] = "param";

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    lifecycle::countXmlBlocks();
    ::setenv("BRIMVALE_VESK_CUSTOM_ENV", argv[1], 1);
    if (!VeskUtil::hasCustomSettings())
        return 3;
    VeskUtil::setCustomInstallLocationPath(TStr("/opt/custom"));
    const lifecycle::AtExit atExit = CVeskUtilObjectManager::at_exit;
    std::string line = lifecycle::registerFunctionHooks(atExit, &vesk_exit_hook_marker);
    line += " " + std::to_string(CVeskUtilObjectManager::at_exit(new Cleanup, gCleanupParam));
    lifecycle::say(line);
    return 0;
}
