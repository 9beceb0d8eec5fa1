"""What several checks under tools/checks/ share: running torvane-dev on a
text handed over in a temporary file, and the three texts a record writer
must give for a wanted value (indented, compact and the parsed-value form)."""
import json
import os
import subprocess
import tempfile


def run_on_text(command, data):
    """Runs command with the path of a temporary file holding data appended;
    gives (return code, standard output, standard error)."""
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False, encoding="utf-8") as f:
        f.write(data)
        path = f.name
    try:
        p = subprocess.run([*command, path], capture_output=True)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


def expected_forms(want):
    """The texts json.dumps gives for want in the writers' three forms."""
    return {
        "indented": json.dumps(want, indent=2, ensure_ascii=False) + "\n",
        "compact": json.dumps(want, separators=(",", ":"), ensure_ascii=False),
        "value": json.dumps(want, indent=2, ensure_ascii=False, sort_keys=True) + "\n",
    }
