// The texts a lambda helper keeps from its calls (MAP, MAKEARRAY, SCAN, BYROW, BYCOL) share
// one budget of 64 MiB, past which the helper gives "#NUM!", so a SCAN over growing strings
// cannot take the machine's memory.
#include <gtest/gtest.h>

#include "support/formula_harness.h"

namespace {

TEST(KeptText, HelpersStopAtTheirTextBudget) {
    check_formulas({},
                   {
                       // 1 + 2 + ... + 11 MB = 66,000,000 bytes: within 64 MiB.
                       {"=LEN(INDEX(SCAN(\"\",SEQUENCE(11),LAMBDA(a,b,a&REPT(\"x\",1000000))),11))", "11000000"},
                       // ... + 12 MB = 78,000,000 bytes: past it.
                       {"=LEN(INDEX(SCAN(\"\",SEQUENCE(12),LAMBDA(a,b,a&REPT(\"x\",1000000))),1))", "#NUM!"},
                       {"=LEN(INDEX(MAP(SEQUENCE(70),LAMBDA(x,REPT(\"x\",1000000))),1))", "#NUM!"},
                       // REDUCE keeps only its last step.
                       {"=LEN(REDUCE(\"\",SEQUENCE(12),LAMBDA(a,b,a&REPT(\"x\",1000000))))", "12000000"},
                   });
}

}  // namespace
