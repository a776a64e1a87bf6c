#include "coretestenv.h"
