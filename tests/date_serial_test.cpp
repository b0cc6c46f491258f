#include "timevalues/date_serial.h"

#include <gtest/gtest.h>

TEST(build, links) { SUCCEED(); }
