# The types of the module kalvosh (kalvosh_module.c says what each call does).
import sys
from typing import Union

if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    from typing_extensions import Buffer

__version__: str

def check(subject: Buffer, mode: Buffer, /) -> int:
    """-1 when every byte of subject is allowed by mode, 0 otherwise (str is refused)."""

def first_disallowed(subject: Buffer, mode: Buffer, /) -> int:
    """The 1-based position of the first byte of subject that mode does not allow, or 0."""

def number_text(value: Union[float, int], digits: int, /) -> str:
    """value in the report's number form with at most digits significant digits."""

class CompiledMode:
    """The set of bytes that one mode allows, built once, for checking many subjects."""

    def __new__(cls, mode: Buffer, /) -> "CompiledMode": ...
    def check(self, subject: Buffer, /) -> int:
        """-1 when every byte of subject is allowed by this mode, 0 otherwise."""
    def first_disallowed(self, subject: Buffer, /) -> int:
        """The 1-based position of the first byte of subject that this mode does not allow."""
    @property
    def mode(self) -> bytes:
        """The mode, as bytes."""
