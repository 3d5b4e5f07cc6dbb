"""corvane demo: imports the module and shows what it offers so far."""
import corvane

print("corvane loaded:", ", ".join(corvane.__all__))
