/*
 * Calls TTalvernSrv::Create once and exits 0 only when its result tests true.
 */
#include <talvern/talvern.h>

int main() { return talvern::TTalvernSrv::Create() ? 0 : 1; }
