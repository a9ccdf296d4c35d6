/*
 * Forwards the process arguments to the launcher's entry, returning its status.
 */
#include "launcher/start.hpp"

int main(int argc, char** argv)
{
    return vexmor::launcher::main(argc, argv);
}
