/*
 * One function-local static, built on the first call, serves every caller.
 */
#include "platform/ui/grid/GridStrings.h"

GridStrings &gridStrings()
{
    static GridStrings strings;
    return strings;
}
