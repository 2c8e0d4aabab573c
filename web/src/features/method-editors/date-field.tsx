// A date input of the draft editor: the project's start and target and an
// issue's due date all edit an optional ISO date the same way.

interface DateFieldProps {
  value: string | undefined;
  disabled: boolean;
  onChange: (value: string) => void;
  title?: string;
}

export function DateField({ value, disabled, onChange, title }: DateFieldProps) {
  return (
    <input
      type="date"
      className="lm3-in date"
      title={title}
      value={value ?? ''}
      disabled={disabled}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
