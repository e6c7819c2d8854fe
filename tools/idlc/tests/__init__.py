import os
import sys

# The compiler's modules live one level up and import each other by name.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
