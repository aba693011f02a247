# /// script
# dependencies = ["polars"]
# ///
"""Tessarolune Python macro (.py) — runs unsandboxed via uv.
API: qx.sheet() -> polars DataFrame, qx.set(r, c, v), qx.write(df, at=\"A1\")."""
import tessarolune as qx

df = qx.sheet()
qx.set(1, df.width + 1, "hello from python")
print("rows:", df.height)
