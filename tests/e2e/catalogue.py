"""The message catalogue as the program must carry it, typed in from the
catalogue's definition: number -> (English text, Japanese text). Shared by
the tests that read the string tables back and those that check the usage
screen."""

USAGE_OPTIONS_EN = "\n".join([
    "",
    "  Deletes files (and moves them to Recycle Bin).",
    "  Filenames can contain wildcards.",
    "",
    "Options   -d   Delete folders too.",
    "          -h   Delete hidden files too.",
    "          -r   Delete read-only files too.",
    "          -s   Search for files recursively in subdirectories.",
    "          -u   Do not move to Recycle Bin.",
    "          -n   Do not echo filenames.",
    "          -z   Do not print the summary report.",
    "          -l   List what would be deleted, and delete nothing.",
    "          -l:<file>    List, and write the plan of the run into the file.",
    "          -e   Tell refusals and names that match nothing in the exit status.",
    "",
    "          -max:<num>   Do not delete files larger than the specified size.",
    "          -min:<num>   Do not delete files smaller than the specified size.",
    "          -before:<num> Delete files changed before the specified date/time.",
    "          -after:<num>  Delete files changed after the specified date/time.",
]) + "\n"

USAGE_OPTIONS_JA = "\n".join([
    "",
    "  ファイルを削除しゴミ箱に入れます.",
    "  ファイル名の指定にはワイルドカードが使用できます.",
    "  ファイル名は複数指定することができます.",
    "",
    "Options   -d   フォルダも削除します.",
    "          -h   隠しファイル・システムファイルも削除します.",
    "          -r   読み取り専用ファイルも削除します.",
    "          -s   サブディレクトリを再帰的に検索します.",
    "          -u   ゴミ箱に入れません.",
    "          -n   経過を表示しません.",
    "          -z   結果を表示しません.",
    "          -l   削除されるファイルを表示し, 何も削除しません.",
    "          -l:<file>    表示し, 実行の計画をファイルに書き出します.",
    "          -e   拒否や該当なしを終了コードで知らせます.",
    "",
    "          -max:<num>   これより大きいサイズのファイルを削除しません.",
    "          -min:<num>   これより小さいサイズのファイルを削除しません.",
    "          -before:<num> これ以前に更新されたファイルのみ削除します.",
    "          -after:<num>  これ以降に更新されたファイルのみ削除します.",
]) + "\n"

USAGE_LIST_FILE_EN = "\n".join([
    "",
    "          @FILENAME   List file",
    "",
    "  List file can contain lists of files, one file name for each line.",
]) + "\n"

USAGE_LIST_FILE_JA = "\n".join([
    "",
    "          @FILENAME   レスポンスファイル名を指定します.",
    "",
    "  レスポンスファイルには\uff11行ごとに削除するファイルの名前を指定してください.",
    "  レスポンスファイルの先頭が BOM なら、Unicode のファイルとして読み込みます.",
]) + "\n"

CATALOGUE = {
    2000: ("File not specified.", "ファイル名が指定されていません."),
    2001: ("Access denied", "アクセスは拒否されました."),
    2002: ("Invalid parameter.", "引き数がちがいます."),
    2003: ("Conflicting Parameters.", "引き数が矛盾しています."),
    2004: ("Aborted.", "強制終了されました."),
    2005: ("List File error.", "リストファイルのエラー."),
    2006: ("Unknown error.", "原因不明のエラーが発生しました."),
    2032: ("Press any key to continue...", "続けるには何かキーを押してください ..."),
    2033: ("Usage", "書式"),
    2034: ("[-options]  filename  (filename2...)", "[-options]  filename  (filename2...)"),
    2035: (USAGE_OPTIONS_EN, USAGE_OPTIONS_JA),
    2036: (USAGE_LIST_FILE_EN, USAGE_LIST_FILE_JA),
    2037: ("Specify a date/time in the form of \"YEAR-MONTH-DAY,HOUR:MINUTE\", like:\n",
           "日付・時刻は \"YEAR-MONTH-DAY,HOUR:MINUTE\" の形式で指定してください. 例:\n"),
    2038: ("Selected", "選択"),
    2039: ("%d file selected.", "%d 個のファイルが選択されました."),
    2040: ("%d files selected.", "%d 個のファイルが選択されました."),
    2041: ("%d file/folder selected.", "%d 個のファイル/フォルダが選択されました."),
    2042: ("%d files/folders selected.", "%d 個のファイル/フォルダが選択されました."),
    2043: ("Plan File error.", "プランファイルのエラー."),
}
