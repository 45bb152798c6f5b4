// The using project's own header, named as one of the libraries' is: the libraries' headers
// must not take it for theirs.
#ifndef KALVOSH_PARENT_CHECK_API_H_
#define KALVOSH_PARENT_CHECK_API_H_

inline int ParentApiLevel() { return 7; }

#endif  // KALVOSH_PARENT_CHECK_API_H_
