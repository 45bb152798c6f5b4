// The libraries' version as macros (KALVOSH_VERSION, KALVOSH_VERSION_STRING, ...), which the C
// interface's header shares.
#ifndef KALVOSH_CHECK_VERSION_H_
#define KALVOSH_CHECK_VERSION_H_

#include "kalvosh/version.h"

#endif  // KALVOSH_CHECK_VERSION_H_
