#pragma once
// The object library's core in one include.

#include <LObj/Archive.h>
#include <LObj/Array.h>
#include <LObj/BitSet.h>
#include <LObj/CriticalSection.h>
#include <LObj/Errors.h>
#include <LObj/File.h>
#include <LObj/Format.h>
#include <LObj/List.h>
#include <LObj/Map.h>
#include <LObj/Matrix.h>
#include <LObj/Module.h>
#include <LObj/Object.h>
#include <LObj/Random.h>
#include <LObj/Rational.h>
#include <LObj/Registry.h>
#include <LObj/Sort.h>
#include <LObj/Strings.h>
#include <LObj/Trace.h>
#include <LObj/Tree.h>
#include <LObj/UnicodeSet.h>
#include <LObj/Values.h>
