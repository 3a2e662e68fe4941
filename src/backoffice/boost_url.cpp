// The compiled part of Boost.URL (the distribution ships it as sources only). Only this file
// includes it, so the program links it once.
#include <boost/url/src.hpp>
