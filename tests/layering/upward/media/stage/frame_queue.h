// The stage framework reaching up into a stage built on it.
#pragma once
#include "media/publish/rtmp_filter.h"
