// The binding kit: everything a host-area file needs.
#pragma once

#include "kit/access.hpp"
#include "kit/adapters.hpp"
#include "kit/boundary.hpp"
#include "kit/call.hpp"
#include "kit/convert.hpp"
#include "kit/function.hpp"
#include "kit/gil.hpp"
#include "kit/klass.hpp"
#include "kit/pool.hpp"
#include "kit/ref.hpp"
#include "kit/signature.hpp"
