// common/static_order.h - the order in which the library's static objects are made.
//
// Static objects of different modules are made in this order when the library is loaded
// and destroyed in the reverse order at unload, whatever the link order of the modules:
// TStr::null first, then the timer registries, the object manager's owner, and the custom
// environment reader with the custom installation path.  Each module marks its statics with
// __attribute__((init_priority(...))) and one of these values.
#ifndef VESKUTIL_STATIC_ORDER_H
#define VESKUTIL_STATIC_ORDER_H

#define VESKUTIL_INIT_TSTR 1001
#define VESKUTIL_INIT_TTIMER 1002
#define VESKUTIL_INIT_OBJECT_MANAGER 1003
#define VESKUTIL_INIT_VESKUTIL 1004

#endif
